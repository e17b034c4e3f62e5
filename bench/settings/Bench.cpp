// How long the plugin takes to read and parse a settings file of the costliest
// shapes it still accepts: each shape is grown until one more line or entry
// would pass a bound (the size, the count of keys and tables, or the nesting),
// written to a file, and read and parsed as the plugin does at start-up. The
// TOML library searches lists of the tables made so far as it reads each key,
// so dotted keys and [[list]] headers cost it the square of their number; the
// other shapes show what the size alone allows. Each figure is the median, the
// best and the spread of its runs; the shapes take turns, round after round, so
// a load on the machine that comes and goes hits them alike.
//
// Then the look for a misnamed custom file beside the plugin, in settings folders
// of a few dozen, 2,000 and 10,000 other files (a heavily modded game's, and
// more), the folders taking turns in the same way.
//
//   settings-bench [FOLDER] [ROUNDS]    the shapes at the bounds, FOLDER for the files,
//                                       then the look
//   settings-bench --look FOLDER [ROUNDS]
//                                       the look alone (to alternate with another build)
//   settings-bench --unbounded SIZE     each shape grown to SIZE bytes with no bound
//                                       on names, parsed once by the library alone

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>

#include "config/FolderFiles.h"
#include "config/MisnamedCustomFile.h"
#include "config/SettingsLoad.h"
#include "config/SettingsScanner.h"
#include "support/Figure.h"

namespace
{
	namespace fs = std::filesystem;
	using bench::Figure;

	// The plugin's start-up allows this much for reading both files.
	constexpr double kTargetMs = 50.0;

	std::string Dotted(std::size_t parts, std::string_view part)
	{
		std::string key(part);
		for (std::size_t i = 1; i < parts; ++i) {
			key += '.';
			key += part;
		}
		return key;
	}

	struct Shape
	{
		const char* what;
		// The text with `units` repetitions of the shape's line or entry.
		std::function<std::string(std::size_t units)> make;
	};

	// Every part of a dotted key that names an existing table is looked up in the
	// list of the dotted tables made so far: the first half of the lines makes
	// chains of new tables, the second walks one chain, made last, so each part
	// is found at the far end of the list.
	std::string DottedKeys(std::size_t lines)
	{
		std::string text;
		for (std::size_t i = 0; i < lines; ++i) {
			text += i < lines / 2 ? fmt::format("f{}.{}.z = 1\n", i, Dotted(62, "q")) : fmt::format("{}.k{} = 1\n", Dotted(63, "a"), i);
		}
		return text;
	}

	// Each header part that names a list of tables is looked up in the list of
	// those made so far: many one-part lists first, then a chain of lists in
	// lists, then headers that walk the whole chain. Each part of the chain but
	// the last is a list and its last table, so the deepest chain has half as
	// many parts as the levels allowed.
	std::string TableListChains(std::size_t lines)
	{
		std::string text;
		for (std::size_t i = 0; i < lines; ++i) {
			const std::size_t walk = i - lines / 2 + 1;
			text += i < lines / 2 ? fmt::format("[[t{}]]\n", i)
			                      : fmt::format("[[{}]]\n", Dotted(std::min<std::size_t>(walk, kDeepestSettingsLevel / 2), "a"));
		}
		return text;
	}

	// A header for a table that an earlier header made on its way is looked up in
	// the list of such tables and taken out of it; latest first, each search runs
	// to the end of the list.
	std::string ImplicitTablesMadeExplicit(std::size_t pairs)
	{
		std::string text;
		for (std::size_t i = 0; i < pairs; ++i) {
			text += fmt::format("[p{}.x]\n", i);
		}
		for (std::size_t i = pairs; i-- > 0;) {
			text += fmt::format("[p{}]\n", i);
		}
		return text;
	}

	// count lines, each the prefix, its number and the suffix.
	std::string Lines(std::size_t count, std::string_view prefix, std::string_view suffix)
	{
		std::string text;
		for (std::size_t i = 0; i < count; ++i) {
			text += fmt::format("{}{}{}", prefix, i, suffix);
		}
		return text;
	}

	// count entries between open and close, each the prefix, its number and the suffix.
	std::string Entries(std::string_view open, std::size_t count, std::string_view prefix, std::string_view suffix, std::string_view close)
	{
		std::string text(open);
		for (std::size_t i = 0; i < count; ++i) {
			text += fmt::format("{}{}{}{}", i > 0 ? ", " : "", prefix, i, suffix);
		}
		return text + std::string(close);
	}

	std::string Repeated(std::string_view open, std::string_view piece, std::size_t count, std::string_view close)
	{
		std::string text(open);
		for (std::size_t i = 0; i < count; ++i) {
			text += piece;
		}
		return text + std::string(close);
	}

	const std::vector<Shape>& Shapes()
	{
		static const std::vector<Shape> shapes = {
			{ "dotted keys 64 parts long, new chains then one walked", DottedKeys },
			{ "[[list]] headers, one-part lists then a chain walked", TableListChains },
			{ "implicit tables made explicit, latest first", ImplicitTablesMadeExplicit },
			{ "one key a line", [](std::size_t n) { return Lines(n, "k", " = 1\n"); } },
			{ "one table header a line", [](std::size_t n) { return Lines(n, "[t", "]\n"); } },
			{ "one [[list]] header a line, all the same list", [](std::size_t n) { return Repeated("", "[[a]]\n", n, ""); } },
			{ "a wide inline table", [](std::size_t n) { return Entries("x = { ", n, "k", " = 1", " }\n"); } },
			{ "a wide inline table of dotted keys", [](std::size_t n) { return Entries("x = { ", n, "a.k", " = 1", " }\n"); } },
			{ "a list of numbers", [](std::size_t n) { return Repeated("a = [", "1,", n, "1]\n"); } },
			{ "a list of date-times", [](std::size_t n) { return Repeated("a = [", "1979-05-27T07:32:00.999999-07:00,", n, "1]\n"); } },
			{ "a list of floats", [](std::size_t n) { return Repeated("a = [", "-1.5e-7,", n, "1]\n"); } },
			{ "a list of short floats", [](std::size_t n) { return Repeated("a = [", "1e1,", n, "1]\n"); } },
			{ "a list of inf", [](std::size_t n) { return Repeated("a = [", "inf,", n, "1]\n"); } },
			{ "a list of empty lists", [](std::size_t n) { return Repeated("a = [", "[],", n, "1]\n"); } },
			{ "a list of empty inline tables", [](std::size_t n) { return Repeated("a = [", "{},", n, "{}]\n"); } },
			{ "a long string", [](std::size_t n) { return Repeated("s = \"", "xxxxxxxx", n, "\"\n"); } },
			{ "a long string of escapes", [](std::size_t n) { return Repeated("s = \"", "\\u00E9", n, "\"\n"); } },
			{ "a long multi-line literal string", [](std::size_t n) { return Repeated("s = '''\n", "x''\n", n, "'''\n"); } },
			{ "lists nested as deep as allowed, a key each",
				[](std::size_t n) { return Lines(n, "k", " = " + std::string(63, '[') + "1" + std::string(63, ']') + "\n"); } },
			{ "inline tables nested as deep as allowed, a key each",
				[](std::size_t n) { return Lines(n, "k", " = " + Repeated("", "{ a = ", 63, "1") + Repeated("", " }", 63, "\n")); } },
			{ "comment lines", [](std::size_t n) { return Repeated("", "# a comment a player wrote\n", n, ""); } },
		};
		return shapes;
	}

	struct Bounds
	{
		std::size_t largest;  // bytes
		bool names;           // the count of keys and tables is held to its bound
	};

	[[nodiscard]] bool Accepted(const std::string& text, const Bounds& bounds)
	{
		if (text.size() > bounds.largest) {
			return false;
		}
		if (!bounds.names) {
			return true;
		}
		return !FindPassedBound(text);
	}

	// What stops the shape from growing by one more unit.
	[[nodiscard]] std::string StoppedBy(const std::string& next, const Bounds& bounds)
	{
		if (next.size() > bounds.largest) {
			return fmt::format("size, {} bytes", bounds.largest);
		}
		const auto passed = FindPassedBound(next);
		if (!passed) {
			return "nothing";
		}
		return passed->bound == SettingsBound::names ? fmt::format("names, {}", kMostSettingsNames)
		                                             : fmt::format("nesting, {} levels", kDeepestSettingsLevel);
	}

	// The most units of a shape within the bounds: doubled while accepted, then halved in.
	[[nodiscard]] std::size_t LargestAccepted(const Shape& shape, const Bounds& bounds)
	{
		std::size_t accepted = 0;
		std::size_t refused = 1;
		while (Accepted(shape.make(refused), bounds)) {
			accepted = refused;
			refused *= 2;
		}
		while (refused - accepted > 1) {
			const std::size_t middle = accepted + (refused - accepted) / 2;
			(Accepted(shape.make(middle), bounds) ? accepted : refused) = middle;
		}
		return accepted;
	}

	double ElapsedMs(std::chrono::steady_clock::time_point start)
	{
		return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
	}

	struct Measured
	{
		const Shape* shape;
		std::string text;
		std::string stoppedBy;
		fs::path file;
		Figure figure;
	};

	int Bounded(const fs::path& folder, int rounds)
	{
		const Bounds bounds{ kLargestSettingsFile, true };
		std::error_code error;
		fs::create_directories(folder, error);
		std::vector<Measured> measured;
		for (const auto& shape : Shapes()) {
			const auto units = LargestAccepted(shape, bounds);
			Measured m{ &shape, shape.make(units), StoppedBy(shape.make(units + 1), bounds), folder / fmt::format("shape-{}.toml", measured.size()), {} };
			std::ofstream(m.file, std::ios::binary).write(m.text.data(), static_cast<std::streamsize>(m.text.size()));
			const auto result = ParseSettingsFile(m.file, "bench.toml");
			if (!result) {
				std::fprintf(stderr, "settings-bench: \"%s\" does not load: %s\n", shape.what, DescribeLoadFailure(result.error()).c_str());
				return 1;
			}
			measured.push_back(std::move(m));
		}
		for (int round = 0; round < rounds; ++round) {
			for (auto& m : measured) {
				const auto start = std::chrono::steady_clock::now();
				const auto result = ParseSettingsFile(m.file, "bench.toml");
				m.figure.add(ElapsedMs(start));
				if (!result) {
					return 1;
				}
			}
		}

		std::printf("settings files read and parsed as the plugin does (ParseSettingsFile), each shape at the largest the bounds accept:\n"
					"%zu bytes, %zu keys and tables named, %zu levels of nesting\n",
			kLargestSettingsFile, kMostSettingsNames, kDeepestSettingsLevel);
		const Measured* worst = nullptr;
		for (const auto& m : measured) {
			std::printf("\n%s: %zu bytes (next stopped by %s)\n  %s\n", m.shape->what, m.text.size(), m.stoppedBy.c_str(),
				m.figure.summary(" ms", 3).c_str());
			if (!worst || m.figure.median() > worst->figure.median()) {
				worst = &m;
			}
		}
		std::printf("\nworst shape: %s, median %.3f ms, worst run %.3f ms; %.1f%% of the %.0f ms allowed at the median\n", worst->shape->what,
			worst->figure.median(), worst->figure.quantile(1.0), 100.0 * worst->figure.median() / kTargetMs, kTargetMs);
		return 0;
	}

	// A settings folder as a modded game has it: other plugins' files, the default
	// file, and one misnamed custom file, so that every look has a line to give.
	// Made once; a folder already complete is used as it is.
	[[nodiscard]] bool MakeSettingsFolder(const fs::path& folder, std::size_t others)
	{
		constexpr std::string_view kKinds[] = { ".dll", ".toml", ".ini", ".log", ".bin", ".pdb" };
		std::error_code error;
		const auto marker = folder / fmt::format("complete-{}", others);
		if (fs::exists(marker, error)) {
			return true;
		}
		fs::remove_all(folder, error);
		fs::create_directories(folder, error);
		std::ofstream(folder / "quiet-lobby-kit.toml") << "# the shipped file\n";
		std::ofstream(folder / "quiet-lobby-kit_custom.toml.txt") << "[MainMenu.UI]\nIntro = true\n";
		for (std::size_t i = 0; i < others; ++i) {
			std::ofstream{ folder / fmt::format("Plugin{:05}{}", i / 3, kKinds[i % std::size(kKinds)]) };
		}
		std::ofstream{ marker };
		return fs::exists(marker, error);
	}

	int Look(const fs::path& folder, int rounds)
	{
		struct Folder
		{
			std::size_t others;
			fs::path path;
			Figure figure;
		};
		std::vector<Folder> folders;
		for (const std::size_t others : { std::size_t{ 40 }, std::size_t{ 2000 }, std::size_t{ 10000 } }) {
			folders.push_back({ others, folder / fmt::format("plugins-{}", others), {} });
			if (!MakeSettingsFolder(folders.back().path, others)) {
				std::fprintf(stderr, "settings-bench: cannot make %s\n", folders.back().path.string().c_str());
				return 1;
			}
		}
		for (int round = 0; round < rounds; ++round) {
			for (auto& f : folders) {
				const auto start = std::chrono::steady_clock::now();
				// As the plugin does it: the custom file's own name asked, then the listing.
				const auto lines = DescribeMisnamedCustomFiles(f.path, "quiet-lobby-kit_custom.toml", StateOf(f.path / "quiet-lobby-kit_custom.toml"));
				f.figure.add(ElapsedMs(start));
				if (lines.empty()) {
					std::fprintf(stderr, "settings-bench: the look found no misnamed file in %s\n", f.path.string().c_str());
					return 1;
				}
			}
		}
		std::printf("the look for a misnamed custom file in the settings folder (DescribeMisnamedCustomFiles), one misnamed file among:\n");
		for (const auto& f : folders) {
			std::printf("  %zu other files: %s\n", f.others, f.figure.summary(" ms", 3).c_str());
		}
		return 0;
	}

	// What the library alone takes when nothing but the size holds a file back.
	int Unbounded(std::size_t size)
	{
		const Bounds bounds{ size, false };
		std::printf("settings shapes grown to %zu bytes with no bound on names, parsed once by the TOML library alone:\n", size);
		for (const auto& shape : Shapes()) {
			const auto text = shape.make(LargestAccepted(shape, bounds));
			const auto start = std::chrono::steady_clock::now();
			const auto result = toml::parse(text, std::string_view("bench.toml"));
			const double elapsed = ElapsedMs(start);
			std::printf("  %s: %zu bytes, %.1f ms%s\n", shape.what, text.size(), elapsed, result ? "" : " (not valid)");
			std::fflush(stdout);
		}
		return 0;
	}
}

int main(int argc, char** argv)
{
	if (argc == 3 && std::string_view(argv[1]) == "--unbounded") {
		return Unbounded(std::strtoull(argv[2], nullptr, 10));
	}
	const bool lookAlone = argc > 1 && std::string_view(argv[1]) == "--look";
	const int first = lookAlone ? 2 : 1;
	const fs::path folder = argc > first ? fs::path(argv[first]) : fs::path("settings-bench-data");
	const int rounds = argc > first + 1 ? std::atoi(argv[first + 1]) : 31;
	if (rounds < 1 || (lookAlone && argc < 3)) {
		std::fprintf(stderr, "usage: settings-bench [FOLDER] [ROUNDS] | settings-bench --look FOLDER [ROUNDS] | settings-bench --unbounded SIZE\n");
		return 2;
	}
	if (lookAlone) {
		return Look(folder, rounds);
	}
	const int status = Bounded(folder, rounds);
	if (status != 0) {
		return status;
	}
	std::printf("\n");
	return Look(folder, rounds);
}
