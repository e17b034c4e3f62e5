#include "FaultRuns.h"

#include <algorithm>
#include <regex>

#include <fmt/format.h>

#include <windows.h>

namespace faults
{
	const std::vector<addrlib::Pair>& PublishedPairs()
	{
		// The offsets belong to the stand-in's build; it prints them without loading a plugin.
		static const std::vector<addrlib::Pair> pairs = [] {
			const auto run = standin::Run({ .args = { "--no-plugin", "--no-addrlib" }, .folder = "faults-published-ids" });
			std::vector<addrlib::Pair> found;
			for (const auto& fields : run.All("addrlib: id=")) {
				// The id is read as decimal and the offset as hexadecimal, so an offset of "1f"
				// becomes 31. Text that does not start with a number makes std::stoull throw.
				found.push_back({ std::stoull(fields.Get("id")), std::stoull(fields.Get("offset"), nullptr, 16) });
			}
			std::sort(found.begin(), found.end(), [](const auto& left, const auto& right) { return left.id < right.id; });
			return found;
		}();
		return pairs;
	}

	Bytes GoodLibrary()
	{
		// The header's name has 13 characters, which kHeaderSize, kPointerSizeAt and kCountAt in
		// the header file count on: pointer size at byte 37, count at 41, entries from 45. Another
		// name length would shift all three.
		return addrlib::encode(REL::Version(1, 7, 36, 0), "Starfield.exe", 8, PublishedPairs());
	}

	void Put32(Bytes& bytes, std::size_t at, std::uint32_t value)
	{
		// Lowest byte first: 0x01020304 is stored as 04 03 02 01. The vector never grows; at()
		// throws std::out_of_range when the four bytes do not fit, after writing those that did.
		for (std::size_t i = 0; i < 4; ++i) {
			bytes.at(at + i) = static_cast<std::uint8_t>(value >> (8 * i));
		}
	}

	standin::RunOptions Options(const LibraryRun& request)
	{
		standin::RunOptions options{
			.args = request.args,
			.defaultSettings = request.defaultSettings,
			.customSettings = request.customSettings,
			.files = request.files,
			.readLog = true,
			.folder = request.folder,
			.installGame = request.installGame,
			.gameImage = request.gameImage,
		};
		if (request.steam) {
			options.args.push_back("--steam");
		}
		// A library given here wins over keepInPlace, which counts only when there is none.
		if (request.library) {
			// Built from iterators, the string keeps zero bytes; a C string would end at the
			// first.
			options.files.emplace_back("crafted-versionlib.bin", std::string(request.library->begin(), request.library->end()));
			options.args.insert(options.args.end(), { "--addrlib", "crafted-versionlib.bin" });
		} else {
			options.args.push_back(request.keepInPlace ? "--keep-addrlib" : "--no-addrlib");
		}
		return options;
	}

	standin::RunResult Run(const LibraryRun& request)
	{
		return standin::Run(Options(request));
	}

	std::string LibraryPath(const standin::RunResult& run, bool steam)
	{
		return Utf8(run.folder) + (steam ? "\\Data\\SFSE\\Plugins\\versionlib-1-7-36-0.bin" : "\\Data\\SFSE\\Plugins\\versionlib-1-7-36-0-1.bin");
	}

	bool HasAnsiForm(std::wstring_view text)
	{
		// Asked about UTF-8, WideCharToMultiByte fails when given a pointer for the lost flag, so
		// this code page is answered beforehand.
		if (::GetACP() == CP_UTF8) {
			return true;
		}
		const int length = static_cast<int>(text.size());
		BOOL lost = FALSE;
		// Without WC_NO_BEST_FIT_CHARS a letter such as ł could turn into l and not be reported as
		// lost. No buffer is passed, so the call only measures; it returns 0 on failure, and for
		// an empty text too, which then counts as having no ANSI form.
		const int size = ::WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, text.data(), length, nullptr, 0, nullptr, &lost);
		return size > 0 && !lost;
	}

	// A failed ASSERT leaves only this function, and the calling test goes on.
	void ExpectFatal(const standin::RunResult& run, Place place, const std::string& message, std::string_view advice)
	{
		EXPECT_EQ(run.exitCode, 1u) << run.Describe();
		EXPECT_FALSE(run.timedOut);

		const auto box = run.Box();
		ASSERT_TRUE(box) << "no message box\n" << run.Describe();
		EXPECT_EQ(box->first, "quiet-lobby-kit.dll");
		// The source line number may be any digits, so edits to the plugin's sources do not break
		// the tests; the folder and the extension must match the place.
		const std::regex where(place == Place::stream_header ? R"(^REL/ID/[A-Za-z]+\.h\([0-9]+\): )" : R"(^REL/ID/[A-Za-z]+\.cpp\([0-9]+\): )");
		std::smatch match;
		ASSERT_TRUE(std::regex_search(box->second, match, where)) << "box text: " << box->second;
		// A path makes the message as long as the folders above the game's, which the
		// box shortens; the log below keeps it whole.
		EXPECT_EQ(box->second.substr(static_cast<std::size_t>(match.length(0))), test_support::AsTheBoxShowsIt(message) + "\n\n" + std::string(advice));
		EXPECT_TRUE(run.Has("box: type=0x0 owner=null")) << run.Describe();

		// The message may span lines; in the file it is one record ended by CR LF.
		ASSERT_TRUE(run.log) << "no log file\n" << run.Describe();
		std::size_t critical = 0;
		for (std::size_t at = run.logText.find("] [C] "); at != std::string::npos; at = run.logText.find("] [C] ", at + 1)) {
			++critical;
		}
		EXPECT_EQ(critical, 1u) << run.logText;
		// The CR LF right after the message proves that nothing follows it in the record, such as
		// the advice shown in the box.
		EXPECT_NE(run.logText.find("] [C] " + message + "\r\n"), std::string::npos) << run.logText;

		// The first resolution ends the game while the post-load message is being
		// delivered: the settings store was never reached, no movie function called.
		EXPECT_TRUE(standin::HasLinesInOrder(run, { "host: deliver-message type=0 listener=1", "box: caption=\"quiet-lobby-kit.dll\"" }));
		EXPECT_TRUE(standin::LacksPrefixes(run, { "game: ", "report: ", "host: listener-done", "standin: done" }));
	}

	void ExpectKept(const standin::RunResult& run, const Kept& kept)
	{
		ASSERT_EQ(run.exitCode, 0u) << run.Describe();
		ASSERT_TRUE(run.Completed()) << run.Describe();
		EXPECT_FALSE(run.Box()) << run.Describe();
		// The log is optional here because runs whose log folder cannot be made are checked
		// through this function too.
		if (run.log) {
			EXPECT_EQ(run.logText.find("] [C] "), std::string::npos) << run.logText;
		}

		const auto setting = [&](const char* name, bool keep, const char* edited) {
			const auto fields = run.Setting(name);
			ASSERT_TRUE(fields) << name << "\n" << run.Describe();
			EXPECT_EQ(fields->Get("after"), keep ? fields->Get("before") : std::string(edited)) << name;
		};
		setting("uMainMenuDelayBeforeAllowSkip:General", kept.delay, "0");
		setting("bPreloadIntroSequence:General", kept.intro, "false");
		setting("sIntroSequence:General", kept.intro, "");
		setting("bEnableMessageOfTheDay:General", kept.motd, "false");

		const auto after = run.ChildrenAfter();
		const auto has = [&](const char* child) { return std::find(after.begin(), after.end(), child) != after.end(); };
		EXPECT_EQ(has("BethesdaLogo_mc"), kept.bethesdaLogo);
		EXPECT_EQ(has("GameLogo_mc"), kept.gameLogo);
		// These two children must survive in every run, which catches a plugin that removes more
		// than the logos.
		EXPECT_TRUE(has("MenuList_mc") && has("Background_mc")) << run.Describe();
	}

	void ExpectWorked(const standin::RunResult& run)
	{
		ExpectKept(run, {});
	}

	std::vector<std::string> ErrorLines(const standin::RunResult& run)
	{
		return run.LogMessages('E');
	}

	std::string FileNotFound(const std::string& path)
	{
		return "Failed to find address library file: \n" + path;
	}

	std::string UnsupportedFormat(std::uint64_t format)
	{
		return fmt::format("Unsupported address library format: {}\n"
						   "Compiled IDDatabase version: 2\n"
						   "This means this script extender plugin is incompatible with the address library available for "
						   "this version of the game, and thus does not support it.",
			format);
	}

	std::string VersionMismatch(const std::string& readIn)
	{
		return "Address library version mismatch.\nRead-in: " + readIn;
	}

	std::string LocateFailed(const std::string& path, bool steam)
	{
		return fmt::format(
			"Failed to locate an appropriate address library with the path: {}\n"
			"This means you are either missing the address library for this specific version of the game or running on "
			"unsupported platform.\n"
			"Please continue to the mod page for address library to download an appropriate version or platform. \n"
			"If one is not available, then it is likely that address library has not yet added support for this version of "
			"the game or this platform.\n"
			"Current version: 1.7.36.0\n"
			"Current platform: {}",
			path, steam ? "Steam" : "Microsoft Store");
	}

	namespace
	{
		std::string FileName(const std::string& gameVersion, bool steam)
		{
			std::string dashed = gameVersion;
			std::replace(dashed.begin(), dashed.end(), '.', '-');
			// Two dashes mean a version of three parts, whose file name needs a fourth: "1.7.36"
			// becomes "1-7-36", then "1-7-36-0", giving versionlib-1-7-36-0.bin for Steam and
			// versionlib-1-7-36-0-1.bin otherwise. A version of four parts has three dashes and
			// stays as it is.
			if (std::count(dashed.begin(), dashed.end(), '-') == 2) {
				dashed += "-0";
			}
			return "versionlib-" + dashed + (steam ? ".bin" : "-1.bin");
		}
	}

	std::string InstallLibrary(bool steam)
	{
		return fmt::format("Install the address library for game version 1.7.36 ({}) into Data\\SFSE\\Plugins.", FileName("1.7.36", steam));
	}

	std::string ReplaceLibrary(const std::string& fileVersion, const std::string& gameVersion, bool steam)
	{
		return fmt::format("This address library file is for game version {}, but the game is {}: install the address library "
						   "for game version {} ({}) into Data\\SFSE\\Plugins in its place.",
			fileVersion, gameVersion, gameVersion, FileName(gameVersion, steam));
	}

	std::string DamagedLibrary(bool steam)
	{
		return fmt::format("The address library file {} is there but damaged (empty or cut short): download the address library "
						   "for game version 1.7.36 again and put it into Data\\SFSE\\Plugins in its place.",
			FileName("1.7.36", steam));
	}

	std::string IdNotFound(std::uint64_t id)
	{
		return fmt::format("Failed to find the id within the address library: {}\n"
						   "Compiled IDDatabase version: 2\n"
						   "This means this script extender plugin is incompatible with the address library for this "
						   "version of the game, and thus does not support it.",
			id);
	}
}
