// The stand-in for the game process and its script-extender host: it is the
// process image the plugin describes, the host that loads and calls it, and the
// game whose records the plugin edits. Everything it sees is printed as lines
// with fixed prefixes for the tests to read.

#include <cstdint>
#include <cstdio>
#include <exception>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>

#include <fcntl.h>
#include <io.h>

#include <fmt/format.h>
#include <windows.h>
#include <shellapi.h>

#include "AddressLibrary.h"
#include "CrashReport.h"
#include "Game.h"
#include "GameImage.h"
#include "GameVersions.h"
#include "Host.h"
#include "HostJudge.h"
#include "HostRecords.h"
#include "MessageBoxHook.h"
#include "Options.h"
#include "Output.h"
#include "Summary.h"
#include "TableWatch.h"

namespace
{
	using namespace standin;

	// A bad command line ends with this before anything is built or loaded, and its message goes
	// to stderr, not among the stdout lines.
	constexpr int kExitUsage = 2;
	// Also returned when steam_api64.dll cannot be loaded, which happens before the plugin is
	// tried.
	constexpr int kExitPlugin = 4;
	// main also returns this for a std::exception that leaves Run or RunAsGame, so 5 does not by
	// itself mean that the library failed.
	constexpr int kExitAddressLibrary = 5;

	// Splits the number into fields of 8, 8, 12 and 4 bits, high to low: 0x01021596 gives 1, 2,
	// 0x159 and 6, printed as 1.2.345.6.
	std::string PackedVersion(std::uint32_t packed)
	{
		return fmt::format("{}.{}.{}.{}", packed >> 24, (packed >> 16) & 0xFF, (packed >> 4) & 0xFFF, packed & 0xF);
	}

	// A name field: the text up to its NUL, and whether the bytes after it are all zero.
	std::string NameField(const char (&field)[256])
	{
		// The scan is bounded by the array, so a field of 256 non-NUL characters is quoted whole
		// and marked unterminated instead of being read past its end.
		std::size_t length = 0;
		while (length < sizeof(field) && field[length] != '\0') {
			++length;
		}
		if (length == sizeof(field)) {
			return Quote(std::string_view(field, sizeof(field))) + " unterminated";
		}
		bool zero = true;
		// Starts at the NUL itself, so an empty name checks all 256 bytes and a 255-character one
		// just its terminator.
		for (std::size_t i = length; i < sizeof(field); ++i) {
			zero = zero && field[i] == '\0';
		}
		return Quote(std::string_view(field, length)) + (zero ? " padding=zero" : " padding=dirty");
	}

	void PrintRecord(const host::PluginVersionRecord& record)
	{
		PrintLine(fmt::format("plugin: record-version {}", record.recordVersion));
		PrintLine(fmt::format("plugin: version {} packed={}", PackedVersion(record.pluginVersion), Hex(record.pluginVersion, 8)));
		PrintLine("plugin: name " + NameField(record.pluginName));
		PrintLine("plugin: author " + NameField(record.authorName));
		PrintLine(fmt::format("plugin: address-flags {}", Hex(record.addressFlags, 8)));
		PrintLine(fmt::format("plugin: structure-flags {}", Hex(record.structureFlags, 8)));
		std::string versions;
		for (const std::uint32_t packed : record.compatibleGameVersions) {
			// A zero slot is skipped, not taken as the end of the list, so versions after a gap
			// are still printed.
			if (packed != 0) {
				if (!versions.empty()) {
					versions += ',';
				}
				versions += PackedVersion(packed);
			}
		}
		PrintLine("plugin: compatible-versions " + (versions.empty() ? std::string("none") : versions));
		PrintLine(fmt::format("plugin: minimum-host-version {} packed={}", PackedVersion(record.minimumHostVersion),
			Hex(record.minimumHostVersion, 8)));
		PrintLine(fmt::format("plugin: reserved {} {}", Hex(record.reservedA, 8), Hex(record.reservedB, 8)));
	}

	// Returns nonzero only when the module or one of its two exports is unavailable. A plugin that
	// the host refuses, that returns false or that throws still gives 0 and the run goes on;
	// outcome carries the refusal, or the name and whether load declined.
	int LoadPlugin(const Options& options, PluginOutcome& outcome)
	{
		const std::filesystem::path path =
			options.pluginPath.empty() ? OwnPath().parent_path() / L"quiet-lobby-kit.dll" : std::filesystem::path(options.pluginPath);
		PrintLine(fmt::format("plugin: path {}", Quote(Narrow(path.wstring()))));
		HMODULE module = ::LoadLibraryW(path.c_str());
		if (!module) {
			PrintLine(fmt::format("standin: error cannot load the plugin error={}", ::GetLastError()));
			return kExitPlugin;
		}
		// Points into the loaded module, so the record has to be used before the module is freed.
		const auto* record = reinterpret_cast<const host::PluginVersionRecord*>(::GetProcAddress(module, "SFSEPlugin_Version"));
		const auto load = reinterpret_cast<host::LoadFunction>(reinterpret_cast<void*>(::GetProcAddress(module, "SFSEPlugin_Load")));
		PrintLine(fmt::format("plugin: export SFSEPlugin_Version {}", record ? "found" : "missing"));
		PrintLine(fmt::format("plugin: export SFSEPlugin_Load {}", load ? "found" : "missing"));
		if (!record || !load) {
			PrintLine("standin: error the plugin lacks an export");
			return kExitPlugin;
		}
		PrintRecord(*record);

		const std::string fileName = Narrow(path.filename().wstring());
		if (options.hostRelease) {
			// The record is judged only under a host release; without one, load is called whatever
			// the record says.
			if (const auto disabled = host::JudgeRecord(*options.hostRelease, options.game, *record)) {
				// As the host does: the plugin is never started, and goes before the game does.
				host::LogPluginResult(fileName, *record, *disabled);
				host::ShowDisabledBox(*options.hostRelease, fileName, *record, *disabled);
				outcome.hostRefusal = fmt::format("{} v{}: {}", fileName, record->pluginVersion, *disabled);
				::FreeLibrary(module);
				PrintLine("plugin: unloaded");
				return 0;
			}
		}
		outcome.name = std::string(record->pluginName, ::strnlen(record->pluginName, sizeof(record->pluginName)));

		// The box capture and the table watch are set up once the module is mapped but before load
		// is called, since load may itself show a box and end the process.
		PrintLine(fmt::format("standin: messagebox-capture slots={}", CaptureMessageBox(module, options.boxWaitEvent)));
		WatchOffsetTable(module, options);

		const host::LoadInterface* loadInterface = options.nullLoad ? nullptr : host::Load();
		PrintLine(fmt::format("plugin: load-call record={}", loadInterface ? "host" : "null"));
		// A throw leaves outcome.declined untouched and logs no host result, and the run still
		// goes on to the messages and menus.
		try {
			const bool result = load(loadInterface);
			PrintLine(fmt::format("plugin: load-returned {}", result));
			outcome.declined = !result;
			if (options.hostRelease) {
				host::LogPluginResult(fileName, *record, result ? "loaded correctly" : "reported as incompatible during load");
			}
		} catch (const std::exception& e) {
			PrintLine(fmt::format("plugin: load-threw what={}", Quote(e.what())));
		} catch (...) {
			PrintLine("plugin: load-threw what=unknown");
		}
		return 0;
	}

	void HangIfAsked(const Options& options, HangAt here)
	{
		if (options.hangAt == here) {
			HangForEver(here == HangAt::load ? "load" : "menu");
		}
	}

	int Run(const Options& options)
	{
		PrintLine(fmt::format("standin: start version={}", options.game.text(".")));
		if (options.hostRelease) {
			// The game it runs is the one started, which --game-version may have made
			// another than the release was made for: that game is what it judges by.
			const auto& made = options.hostRelease->game;
			PrintLine(fmt::format("host: release {} packed={} game={}{}", options.hostRelease->Text(),
				Hex(options.hostRelease->Packed(), 8), options.game.text("."),
				made == options.game ? std::string() : " made-for=" + made.text(".")));
		}
		if (options.summary) {
			PrintRanAs(options);
		}
		game::Build(options);
		host::Build(options);

		// Has to come before the plugin is loaded, because the plugin recognises the Steam build
		// by this module being present.
		if (options.steam) {
			const auto steam = OwnPath().parent_path() / L"steam_api64.dll";
			if (!::LoadLibraryW(steam.c_str())) {
				PrintLine(fmt::format("standin: error cannot load steam_api64.dll error={}", ::GetLastError()));
				return kExitPlugin;
			}
			PrintLine("standin: steam_api64 loaded");
		}

		if (!PrepareAddressLibrary(options)) {
			return kExitAddressLibrary;
		}

		HangIfAsked(options, HangAt::load);
		PluginOutcome outcome;
		if (options.loadPlugin) {
			// A nonzero result ends the run here, with no messages, menus, report or done line
			// after it.
			if (const int failed = LoadPlugin(options, outcome)) {
				return failed;
			}
		}
		// Messages come before menus, and the report after both, so that it shows what the
		// plugin's callbacks changed.
		host::DeliverMessages();
		HangIfAsked(options, HangAt::menu);
		host::DeliverMenus();
		game::PrintReport();
		if (options.summary) {
			PrintSummary(options, outcome);
		}
		PrintLine("standin: done");
		return 0;
	}
}

int main()
{
	// Binary mode: lines end in LF alone, and what was written is never held back.
	_setmode(_fileno(stdout), _O_BINARY);
	// A plugin may call TerminateProcess from its own code, which flushes no C runtime buffers;
	// buffered lines would be lost.
	std::setvbuf(stdout, nullptr, _IONBF, 0);
	ReportCrashes();

	int argc = 0;
	wchar_t** argv = ::CommandLineToArgvW(::GetCommandLineW(), &argc);
	const ParseResult parsed = ParseOptions(argc, argv);
	::LocalFree(argv);
	if (parsed.error) {
		std::fprintf(stderr, "standin-game: %s\n", parsed.error->c_str());
		return kExitUsage;
	}
	if (parsed.options.help) {
		std::fputs(HelpText().c_str(), stdout);
		return 0;
	}
	if (parsed.options.hostRelease && !parsed.options.steam) {
		// The script extender's loader itself refuses that copy of the game.
		PrintLine(fmt::format("sfse-loader: refused {}", Quote("The Windows Store (gamepass) version of Starfield is not supported.")));
		return kExitHost;
	}
	try {
		// A process that already carries the asked version goes on to Run, which keeps it from
		// being started as that game again.
		if (parsed.options.gameAsked && OwnProductVersion() != parsed.options.game) {
			// The first argument array is already freed, so the command line is split anew for the
			// new process.
			int argc = 0;
			wchar_t** argv = ::CommandLineToArgvW(::GetCommandLineW(), &argc);
			const int exitCode = RunAsGame(parsed.options, argc, argv);
			::LocalFree(argv);
			return exitCode;
		}
		return Run(parsed.options);
	} catch (const std::exception& e) {
		PrintLine(fmt::format("standin: error {}", Quote(e.what())));
		return kExitAddressLibrary;
	}
}
