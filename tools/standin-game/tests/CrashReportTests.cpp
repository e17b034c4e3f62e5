// The stand-in's report of an exception that no frame takes: the probe plugin
// faults on request in an exported function of its own, so the place the report
// gives can be held to the export's address in the probe's own file.

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <windows.h>

#include "StandinDriver.h"

namespace
{
	// A place as the report gives it: MODULE+0xOFFSET.
	struct Place
	{
		std::string module;
		std::uint64_t offset = 0;
	};

	std::optional<Place> ParsePlace(std::string_view text)
	{
		const std::size_t plus = text.rfind("+0x");
		if (plus == std::string_view::npos || plus == 0 || plus + 3 == text.size()) {
			return std::nullopt;
		}
		const std::string digits(text.substr(plus + 3));
		if (digits.find_first_not_of("0123456789abcdef") != std::string::npos) {
			return std::nullopt;
		}
		return Place{ std::string(text.substr(0, plus)), std::stoull(digits, nullptr, 16) };
	}

	// The probe as a file: its exports' offsets and the header fields that tell
	// its build from another.
	struct ProbeImage
	{
		HMODULE image = ::LoadLibraryExW(standin::ProbeDll().c_str(), nullptr, DONT_RESOLVE_DLL_REFERENCES);

		~ProbeImage()
		{
			if (image) {
				::FreeLibrary(image);
			}
		}

		[[nodiscard]] std::uint64_t Offset(const char* exported) const
		{
			const auto address = reinterpret_cast<std::uintptr_t>(::GetProcAddress(image, exported));
			return address == 0 ? 0 : address - reinterpret_cast<std::uintptr_t>(image);
		}

		[[nodiscard]] const IMAGE_NT_HEADERS64& Headers() const
		{
			const auto base = reinterpret_cast<std::uintptr_t>(image);
			return *reinterpret_cast<const IMAGE_NT_HEADERS64*>(base + reinterpret_cast<const IMAGE_DOS_HEADER*>(base)->e_lfanew);
		}
	};

	standin::RunOptions ProbeRun(std::vector<std::string> args, std::string actions)
	{
		return { .args = std::move(args), .files = { { "probe.txt", std::move(actions) } }, .plugin = standin::ProbeDll().string() };
	}

	// The modules of the report's frames, innermost first.
	std::vector<std::string> FrameModules(const standin::RunResult& run)
	{
		std::vector<std::string> modules;
		for (const auto& frame : run.All("crash: frame=")) {
			const auto place = ParsePlace(frame.Get("call"));
			modules.push_back(place ? place->module : "(" + frame.Get("call") + ")");
		}
		return modules;
	}

	bool Contains(const std::vector<std::string>& modules, std::string_view module)
	{
		for (const auto& each : modules) {
			if (each == module) {
				return true;
			}
		}
		return false;
	}

	// The report's frames are numbered from 1 without a gap, it says how the walk
	// ended, and every module a place names has its line.
	void ExpectWholeReport(const standin::RunResult& run)
	{
		const auto frames = run.All("crash: frame=");
		for (std::size_t i = 0; i < frames.size(); ++i) {
			EXPECT_EQ(frames[i].Get("frame"), std::to_string(i + 1)) << frames[i].line;
		}
		EXPECT_TRUE(run.Has(fmt::format("crash: frames={} end=outermost", frames.size()))) << run.Describe();
		std::set<std::string> listed;
		for (const auto& module : run.All("crash: module ")) {
			listed.insert(module.Get("name"));
		}
		auto named = FrameModules(run);
		if (const auto at = run.First("crash: at=")) {
			named.push_back(ParsePlace(at->Get("at")).value_or(Place{}).module);
		}
		for (const auto& module : named) {
			EXPECT_TRUE(listed.contains(module)) << module << "\n" << run.Describe();
		}
	}
}

// Wherever the plugin faults (its start-up, its listener, its menu callback, a
// thread of its own) and however (a write where nothing is mapped, an illegal
// instruction, a division by zero), the run ends with the fault's code, and the
// report names the probe and the offset inside the exported function that faulted,
// the callers of the faulting thread, and the probe's build as its file has it.
TEST(StandinCrash, AFaultInThePluginNamesItsModuleOffsetAndCallers)
{
	const ProbeImage probe;
	ASSERT_NE(probe.image, nullptr) << standin::ProbeDll();
	struct Case
	{
		const char* actions;
		std::uint32_t code;
		const char* name;
		const char* faulting;  // the exported function
		const char* access;  // for an access violation: the kind and the address
		bool calledByHost;  // on the host's thread, under its calls
	};
	const Case cases[] = {
		{ "fault-at-load", 0xC0000005, "access violation", "ProbeWriteFault", "write address=0x100", true },
		{ "fault-at-message fault-by-illegal", 0xC000001D, "illegal instruction", "ProbeIllegalInstruction", nullptr, true },
		{ "fault-at-menu fault-by-divide", 0xC0000094, "integer divide by zero", "ProbeDivideByZero", nullptr, true },
		{ "fault-at-thread", 0xC0000005, "access violation", "ProbeWriteFault", "write address=0x100", false },
	};
	const std::string probeName = standin::ProbeDll().filename().string();
	for (const auto& c : cases) {
		SCOPED_TRACE(c.actions);
		const auto run = standin::Run(ProbeRun({}, c.actions));
		EXPECT_EQ(run.exitCode, c.code) << run.Describe();
		EXPECT_FALSE(run.Completed()) << run.Describe();

		const auto unhandled = run.First("crash: unhandled ");
		ASSERT_TRUE(unhandled) << run.Describe();
		EXPECT_EQ(unhandled->Get("code"), fmt::format("0x{:08x}", c.code)) << unhandled->line;
		EXPECT_EQ(unhandled->Get("name"), c.name) << unhandled->line;
		if (c.access) {
			EXPECT_NE(unhandled->line.find(std::string(" access=") + c.access + " "), std::string::npos) << unhandled->line;
		}

		const auto at = run.First("crash: at=");
		ASSERT_TRUE(at) << run.Describe();
		const auto place = ParsePlace(at->Get("at"));
		ASSERT_TRUE(place) << at->line;
		EXPECT_EQ(place->module, probeName) << at->line;
		const std::uint64_t function = probe.Offset(c.faulting);
		ASSERT_NE(function, 0u) << c.faulting;
		// The faulting instruction is among the first of its few-instruction function.
		EXPECT_GE(place->offset, function) << at->line << " " << c.faulting << "=+" << fmt::format("{:#x}", function);
		EXPECT_LT(place->offset, function + 16) << at->line << " " << c.faulting << "=+" << fmt::format("{:#x}", function);

		const auto modules = FrameModules(run);
		ASSERT_FALSE(modules.empty()) << run.Describe();
		EXPECT_EQ(modules.front(), probeName) << "the faulting function's caller\n" << run.Describe();
		EXPECT_EQ(Contains(modules, "standin-game.exe"), c.calledByHost) << run.Describe();
		ExpectWholeReport(run);

		bool probeListed = false;
		for (const auto& module : run.All("crash: module ")) {
			if (module.Get("name") == probeName) {
				probeListed = true;
				EXPECT_EQ(module.Get("size"), fmt::format("0x{:x}", probe.Headers().OptionalHeader.SizeOfImage)) << module.line;
				EXPECT_EQ(module.Get("timestamp"), fmt::format("0x{:08x}", probe.Headers().FileHeader.TimeDateStamp)) << module.line;
			}
		}
		EXPECT_TRUE(probeListed) << run.Describe();
	}
}

// An exception that a frame takes in its first pass is the game's business and
// prints nothing, as does one of the stand-in runtime's own C++ exceptions, which
// std::terminate ends with its own words; the game's exceptions that nothing takes
// are reported with the raising function's module and the plugin's frames, and end
// the run with their code as before.
TEST(StandinCrash, OnlyAnExceptionNoFrameTakesIsReported)
{
	struct Case
	{
		std::vector<std::string> args;
		std::uint32_t exitCode;
		std::optional<std::string> reported;  // the code in the report; none: no report
	};
	const Case cases[] = {
		{ { "--throw-in", "release", "--raise", "access", "--menu-catch", "seh" }, 0, std::nullopt },
		{ { "--throw-in", "callmethod", "--raise", "msvc", "--menu-catch", "seh" }, 0, std::nullopt },
		{ { "--throw-in", "readmember", "--menu-catch", "none" }, 3, std::nullopt },
		{ { "--throw-in", "callmethod", "--raise", "msvc", "--menu-catch", "none" }, 0xE06D7363, "0xe06d7363" },
		{ { "--throw-in", "callmethod", "--raise", "access", "--menu-catch", "none" }, 0xC0000005, "0xc0000005" },
	};
	const std::string probeName = standin::ProbeDll().filename().string();
	for (const auto& c : cases) {
		std::string row;
		for (const auto& arg : c.args) {
			row += arg + " ";
		}
		SCOPED_TRACE(row);
		const auto run = standin::Run(ProbeRun(c.args, "logos"));
		EXPECT_EQ(run.exitCode, c.exitCode) << run.Describe();
		if (!c.reported) {
			EXPECT_TRUE(standin::LacksPrefixes(run, { "crash:" })) << run.Describe();
			continue;
		}
		const auto unhandled = run.First("crash: unhandled ");
		ASSERT_TRUE(unhandled) << run.Describe();
		EXPECT_EQ(unhandled->Get("code"), *c.reported) << unhandled->line;
		// The game's function that raised, then the plugin's callback it was called from.
		const auto modules = FrameModules(run);
		std::size_t game = 0;
		while (game < modules.size() && modules[game] != "standin-game.exe") {
			++game;
		}
		ASSERT_LT(game, modules.size()) << run.Describe();
		EXPECT_TRUE(Contains(std::vector<std::string>(modules.begin() + static_cast<std::ptrdiff_t>(game), modules.end()), probeName))
			<< run.Describe();
		ExpectWholeReport(run);
	}
}
