#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include <fmt/format.h>
#include <fmt/xchar.h>
#include <gtest/gtest.h>

#include <windows.h>

#include "SFSE/Log.h"
#include "TestSupport.h"
#include "config/Config.h"
#include "config/FolderFiles.h"
#include "config/MisnamedCustomFile.h"
#include "config/SettingsMistakes.h"

namespace
{
	namespace fs = std::filesystem;

	// Each case runs in a working folder of its own, as the game would start in its
	// game folder: the settings files are found relative to it.
	class SettingsFolder
	{
	public:
		SettingsFolder()
		{
			wchar_t temp[MAX_PATH];
			::GetTempPathW(MAX_PATH, temp);
			_root = fs::path(temp) / fmt::format(L"qlk-config-{}-{}", ::GetCurrentProcessId(), _next++);
			fs::remove_all(_root);
			fs::create_directories(_root / "data/sfse/plugins");
			_previous = fs::current_path();
			fs::current_path(_root);
		}
		~SettingsFolder()
		{
			fs::current_path(_previous);
			std::error_code ignored;
			fs::remove_all(_root, ignored);
		}

		void Write(const char* name, const std::string& content) const
		{
			std::ofstream(_root / "data/sfse/plugins" / name, std::ios::binary) << content;
		}

	private:
		static inline int _next = 0;
		fs::path _root;
		fs::path _previous;
	};

	constexpr const char* kDefault = "quiet-lobby-kit.toml";
	constexpr const char* kCustom = "quiet-lobby-kit_custom.toml";

	struct Loaded
	{
		Config config;
		std::vector<std::string> lines;
	};

	void Load(const std::optional<std::string>& defaultText, const std::optional<std::string>& customText, Loaded& out)
	{
		SettingsFolder folder;
		if (defaultText) {
			folder.Write(kDefault, *defaultText);
		}
		if (customText) {
			folder.Write(kCustom, *customText);
		}
		test_support::RecordedLog log;
		out.config.Load();
		out.lines = log.lines();
	}
}

TEST(Settings, BeforeLoadingEveryLookupFindsNothing)
{
	const Config config;
	EXPECT_FALSE(config.Lookup("MainMenu.Enable"));
	EXPECT_TRUE(config.GetBool("MainMenu.Enable", true));
	EXPECT_FALSE(config.GetBool("MainMenu.UI.Delay", false));
}

TEST(Settings, SwitchesReadCustomFirstThenDefaultAndOnlyBooleans)
{
	struct Case
	{
		const char* what;
		std::optional<std::string> defaultText;
		std::optional<std::string> customText;
		const char* key;
		bool fallback;
		bool expected;
	};
	const Case cases[] = {
		{ "no files: fallback", std::nullopt, std::nullopt, "MainMenu.Enable", true, true },
		{ "no files: fallback false", std::nullopt, std::nullopt, "MainMenu.UI.Delay", false, false },
		{ "default false, no custom", "[MainMenu]\nEnable = false\n", std::nullopt, "MainMenu.Enable", true, false },
		{ "default false, custom true", "[MainMenu]\nEnable = false\n", "[MainMenu]\nEnable = true\n", "MainMenu.Enable", true, true },
		{ "default false, custom string hides it", "[MainMenu]\nEnable = false\n", "MainMenu.Enable = \"false\"\n", "MainMenu.Enable", true, true },
		{ "integer 0 is not false", "MainMenu.Enable = 0\n", std::nullopt, "MainMenu.Enable", true, true },
		{ "string false is not false", "MainMenu.Enable = \"false\"\n", std::nullopt, "MainMenu.Enable", true, true },
		{ "custom integer hides default true", "[MainMenu.UI]\nDelay = true\n", "[MainMenu.UI]\nDelay = 1\n", "MainMenu.UI.Delay", false, false },
		{ "custom sets only Intro: Intro", "[MainMenu.UI]\nDelay = true\n", "MainMenu.UI.Intro = true\n", "MainMenu.UI.Intro", false, true },
		{ "custom sets only Intro: Delay from default", "[MainMenu.UI]\nDelay = true\n", "MainMenu.UI.Intro = true\n", "MainMenu.UI.Delay", false, true },
		{ "custom UI not a table: default consulted", "MainMenu.UI.Delay = true\n", "[MainMenu]\nUI = 5\n", "MainMenu.UI.Delay", false, true },
		{ "empty custom: default", "[MainMenu.UI]\nMotd = true\n", "", "MainMenu.UI.Motd", false, true },
		{ "comment-only custom: default", "[MainMenu.UI]\nMotd = true\n", "# nothing here\n", "MainMenu.UI.Motd", false, true },
		{ "other case is another key", "[MainMenu.UI]\ndelay = true\n", std::nullopt, "MainMenu.UI.Delay", false, false },
		{ "inline table", "MainMenu = { UI = { GameLogo = true } }\n", std::nullopt, "MainMenu.UI.GameLogo", false, true },
		{ "float, date, array, table read as fallback", "[MainMenu.UI]\nBethLogo = 1.0\nIntro = 1979-05-27\nMotd = [true]\nDelay = {}\n", std::nullopt, "MainMenu.UI.BethLogo", false, false },
		{ "date", "[MainMenu.UI]\nIntro = 1979-05-27\n", std::nullopt, "MainMenu.UI.Intro", false, false },
		{ "array", "[MainMenu.UI]\nMotd = [true]\n", std::nullopt, "MainMenu.UI.Motd", false, false },
		{ "table", "[MainMenu.UI.Delay]\n", std::nullopt, "MainMenu.UI.Delay", false, false },
		{ "invalid custom contributes nothing", "MainMenu.UI.Intro = false\n", "MainMenu.UI.Intro = true\n[broken\n", "MainMenu.UI.Intro", false, false },
		{ "invalid default: custom alone", "MainMenu.UI.Delay = tru\n", "MainMenu.UI.Motd = true\n", "MainMenu.UI.Motd", false, true },
	};
	for (const auto& c : cases) {
		SCOPED_TRACE(c.what);
		Loaded loaded;
		Load(c.defaultText, c.customText, loaded);
		EXPECT_EQ(loaded.config.GetBool(c.key, c.fallback), c.expected);
	}
}

// A file that does not load is named with the place the TOML library stopped at,
// so the player knows where to look; a file saved as UTF-16 is named as such,
// since the library's "invalid utf-8" does not tell them what to do about it.
TEST(Settings, LoadFailuresAreLoggedDefaultFirstAndAbsentCustomIsSilent)
{
	struct Case
	{
		const char* what;
		std::optional<std::string> defaultText;
		std::optional<std::string> customText;
		std::vector<std::string> expected;
	};
	const std::string utf16 = "failed to load custom config: quiet-lobby-kit_custom.toml: the file is saved as UTF-16; save it as UTF-8";
	const Case cases[] = {
		{ "neither file", std::nullopt, std::nullopt,
			{ "E failed to load default config: File could not be opened for reading" } },
		{ "default only", "", std::nullopt, {} },
		// A custom file read that sets nothing is told from one not there.
		{ "both valid, the custom file empty", "", "", { "I quiet-lobby-kit_custom.toml is read but sets nothing: it is empty or holds only comments" } },
		{ "a custom file of comments only", "", "# mine\n\n  # Intro = true\r\n",
			{ "I quiet-lobby-kit_custom.toml is read but sets nothing: it is empty or holds only comments" } },
		{ "a custom file that sets something", "", "[MainMenu]\n", {} },
		{ "custom invalid", "", "a = \n",
			{ "E failed to load custom config: quiet-lobby-kit_custom.toml: Error while parsing key-value pair: expected value, saw '\\n' (line 1, column 5)" } },
		{ "both invalid", "[", "=",
			{ "E failed to load default config: quiet-lobby-kit.toml: Error while parsing table header: encountered end-of-file (line 1, column 2)",
				"E failed to load custom config: quiet-lobby-kit_custom.toml: Error while parsing root table: expected keys, tables, whitespace or comments, saw '=' "
				"(line 1, column 1)" } },
		{ "a missing ] on line 3", "", "# mine\n\n[MainMenu.UI\nIntro = true\n",
			{ "E failed to load custom config: quiet-lobby-kit_custom.toml: Error while parsing table header: expected ']', saw '\\n' (line 3, column 13)" } },
		// The library quotes the CR it read; in the log it must not end the line.
		{ "lines ended by CR LF", "[MainMenu.UI]\r\nIntro = true\r\n[Other]\r\nVolume = tru\r\n", std::nullopt,
			{ "E failed to load default config: quiet-lobby-kit.toml: Error while parsing boolean: expected 'true', saw 'tru\\r' (line 4, column 13)" } },
		{ "a switch that is not true or false, lines ended by CR LF", "[MainMenu.UI]\r\nIntro = true\r\nMotd = tru\r\n", std::nullopt,
			{ "E failed to load default config: quiet-lobby-kit.toml: Motd is set to [tru]; a switch takes true or false, in lower case without quotes (line 3, column 8)" } },
		{ "columns count letters, not bytes", "", "[MainMenu.UI]\n\"D\xC3\xA9lai\" = = true\n",
			{ "E failed to load custom config: quiet-lobby-kit_custom.toml: Error while parsing value: could not determine value type (line 2, column 11)" } },
		{ "a UTF-8 mark is no column", "", "\xEF\xBB\xBF[MainMenu.UI]\nIntro = yes\n",
			{ "E failed to load custom config: quiet-lobby-kit_custom.toml: Intro is set to [yes]; a switch takes true or false, in lower case without quotes (line 2, column 9)" } },
		{ "a UTF-8 mark is no column for the library either", "", "\xEF\xBB\xBF[MainMenu.UI]\nVolume = yes\n",
			{ "E failed to load custom config: quiet-lobby-kit_custom.toml: Error while parsing value: could not determine value type (line 2, column 10)" } },
		{ "binary custom", "", std::string("\x00\xff\xfe\x01", 4),
			{ "E failed to load custom config: quiet-lobby-kit_custom.toml: Encountered invalid utf-8 sequence (line 1, column 1)" } },
		{ "UTF-16, low byte first", "", std::string("\xFF\xFE[\0M\0]\0\n\0", 10), { "E " + utf16 } },
		{ "UTF-16, high byte first", "", std::string("\xFE\xFF\0[\0M\0]", 8), { "E " + utf16 } },
		{ "a UTF-16 mark alone", "", "\xFF\xFE", { "E " + utf16 } },
		{ "a default file in UTF-16", std::string("\xFF\xFE" "a\0", 4), std::nullopt,
			{ "E failed to load default config: quiet-lobby-kit.toml: the file is saved as UTF-16; save it as UTF-8" } },
		{ "half a mark is not UTF-16", "", "\xFF[MainMenu]\n",
			{ "E failed to load custom config: quiet-lobby-kit_custom.toml: Encountered invalid utf-8 sequence (line 1, column 1)" } },
	};
	for (const auto& c : cases) {
		SCOPED_TRACE(c.what);
		Loaded loaded;
		Load(c.defaultText, c.customText, loaded);
		EXPECT_EQ(loaded.lines, c.expected);
	}
}

// A key goes into a warning as the player wrote it, but a line break or a terminal
// control in a quoted key must not break or forge a log line.
TEST(SettingsMistakes, KeysAreShownSafely)
{
	struct Case
	{
		std::string key;
		std::string shown;
	};
	using test_support::Repeat;
	const Case cases[] = {
		{ "Intro", "Intro" },
		{ "Beth_Logo-2", "Beth_Logo-2" },
		{ "", "\"\"" },
		{ "Motd ", "\"Motd \"" },
		{ "a.b", "\"a.b\"" },
		{ "say \"hi\" \\ bye", "\"say \\\"hi\\\" \\\\ bye\"" },
		{ "\t\r\n\b\f", "\"\\t\\r\\n\\b\\f\"" },
		{ std::string("\x00\x01\x1b[31m\x7f", 8), "\"\\u0000\\u0001\\u001B[31m\\u007F\"" },
		{ "next\xC2\x85line \xC2\x9F", "\"next\\u0085line \\u009F\"" },
		{ "a\xE2\x80\xA8" "b\xE2\x80\xA9", "\"a\\u2028b\\u2029\"" },
		{ "D\xC3\xA9lai \xC2\xA0\xE2\x80\xA7", "\"D\xC3\xA9lai \\u00A0\xE2\x80\xA7\"" },
		{ std::string(64, 'x'), std::string(64, 'x') },
		{ std::string(100, 'x'), std::string(64, 'x') + "..." },
		// a cut never splits a letter: the two bytes of the e with acute accent
		// would straddle byte 64
		{ std::string(63, 'x') + "\xC3\xA9", fmt::format("\"{}\"...", std::string(63, 'x')) },
		// The cut counts what is shown: each escape is one letter of the key but up to
		// six bytes of the line, and none is split.
		{ std::string(70, '\n'), fmt::format("\"{}\"...", Repeat("\\n", 32)) },
		{ std::string(62, '\x01'), fmt::format("\"{}\"...", Repeat("\\u0001", 10)) },
		{ "ab" + std::string(62, '\x01'), fmt::format("\"ab{}\"...", Repeat("\\u0001", 10)) },
		{ std::string(10, '\x01') + "\n", fmt::format("\"{}\\n\"", Repeat("\\u0001", 10)) },
		{ Repeat("\xC2\x85", 20), fmt::format("\"{}\"...", Repeat("\\u0085", 10)) },
		{ Repeat("\xE2\x80\xA8", 11), fmt::format("\"{}\"...", Repeat("\\u2028", 10)) },
		{ "." + Repeat("\xC3\xA9", 40), fmt::format("\".{}\"...", Repeat("\xC3\xA9", 31)) },
		// Letters that change or hide the text around them: a right-to-left override
		// would show "Intro" on both sides of "is not a switch", a zero-width space
		// split a key unseen, a no-break or hair space looks like a blank that the
		// key does not hold. Each is escaped as TOML writes it; letters beside them
		// that show themselves are left alone.
		{ "Intro\xE2\x80\xAE", "\"Intro\\u202E\"" },
		{ "a\xE2\x80\x8B" "b", "\"a\\u200Bb\"" },
		{ "\xE2\x80\x8E\xE2\x80\x8F\xE2\x81\xA6\xE2\x81\xA9\xD8\x9C", "\"\\u200E\\u200F\\u2066\\u2069\\u061C\"" },
		{ "Mo\xC2\xADtd \xEF\xBB\xBF\xE2\x81\xA0", "\"Mo\\u00ADtd \\uFEFF\\u2060\"" },
		{ "tag\xF3\xA0\x81\x81", "\"tag\\U000E0041\"" },
		{ "\xE2\x80\x8A\xE2\x80\x90\xE2\x80\xAF\xE2\x81\xB0\xF0\x9F\x8E\xAE", "\"\\u200A\xE2\x80\x90\\u202F\xE2\x81\xB0\xF0\x9F\x8E\xAE\"" },
		{ Repeat("\xE2\x80\xAE", 20), fmt::format("\"{}\"...", Repeat("\\u202E", 10)) },
		{ Repeat("\xF3\xA0\x81\x81", 10), fmt::format("\"{}\"...", Repeat("\\U000E0041", 6)) },
	};
	for (const auto& c : cases) {
		SCOPED_TRACE(c.shown);
		EXPECT_EQ(DisplayKey(c.key), c.shown);
	}
}

// Names a player's editor, browser, Explorer or a pasted name leaves the custom
// file with, and names that are something else: the real name in any case
// (Windows opens the file by it), a copy kept on purpose, another plugin's file.
TEST(SettingsMistakes, MisnamedCustomFilesAreToldFromOtherFiles)
{
	struct Case
	{
		const char* name;
		bool misnamed;
	};
	const Case cases[] = {
		{ "quiet-lobby-kit_custom.toml.txt", true },
		{ "quiet-lobby-kit_custom.txt", true },
		{ "quiet-lobby-kit_custom.txt.toml", true },
		{ "quiet-lobby-kit_custom.toml.toml", true },
		{ "quiet-lobby-kit-custom.toml", true },
		{ "quiet-lobby-kit.custom.toml", true },
		{ "quiet-lobby-kit custom.toml", true },
		{ "quietlobbykitcustom.TXT", true },
		{ "Quiet_Lobby_Kit_Custom", true },
		// A second download, as browsers name it, before any ending.
		{ "quiet-lobby-kit_custom (1).toml", true },
		{ "quiet-lobby-kit_custom (12).toml", true },
		{ "quiet-lobby-kit_custom(2).toml", true },
		{ "quiet-lobby-kit_custom.toml (1).txt", true },
		{ "quiet-lobby-kit_custom (1) (1).toml", true },
		{ "quiet-lobby-kit_custom (1)", true },
		{ "quiet-lobby-kit_custom ().toml", false },
		{ "quiet-lobby-kit_custom (a).toml", false },
		{ "quiet-lobby-kit_custom 1.toml", false },
		{ "quiet-lobby-kit_custom - Copy.toml", false },
		{ "quiet-lobby-kit (1).toml", false },
		// The dashes a text tool puts for "-", also for the real name, which
		// Windows then does not open; letters that only look like the name's are
		// another name.
		{ "quiet\u2010lobby\u2010kit_custom.toml", true },
		{ "quiet\u2011lobby-kit_custom.toml", true },
		{ "quiet\u2012lobby-kit_custom.toml", true },
		{ "quiet\u2013lobby-kit_custom.toml", true },
		{ "quiet-lobby\u2014kit_custom.toml", true },
		{ "quiet-lobby-kit\u2212custom.toml", true },
		{ "quiet\u2015lobby-kit_custom.toml", false },
		{ "quiet\u00ADlobby-kit_custom.toml", false },
		{ "quiet-lobby-kit_\u0441ustom.toml", false },
		{ "quiet\xE2\x80lobby-kit_custom.toml", false },
		{ "quiet\xE2\x80", false },
		{ "quiet-lobby-kit_custom.toml", false },
		{ "QUIET-LOBBY-KIT_CUSTOM.TOML", false },
		{ "quiet-lobby-kit_custom.toml.bak", false },
		{ "quiet-lobby-kit_custom.ini", false },
		{ "quiet-lobby-kit_customs.toml", false },
		{ "quiet-lobby-kit.toml", false },
		{ "quiet-lobby-kit.toml.txt", false },
		{ "other-plugin_custom.toml", false },
		{ "custom.toml", false },
		{ ".toml", false },
		{ "", false },
	};
	for (const auto& c : cases) {
		SCOPED_TRACE(c.name);
		EXPECT_EQ(DescribeMisnamedCustomFile(c.name, "quiet-lobby-kit_custom.toml", FileState::missing).has_value(), c.misnamed);
	}
}

// A folder full of misnamed files lists ten and counts the rest; the look stops
// after a bounded number of names with the custom file's letters, and says the
// count is then at least that, while other plugins' files, however many, are
// passed over before they count.
TEST(SettingsMistakes, MisnamedCustomFilesAreCountedPastTenAndLookedForInAFullFolder)
{
	struct Case
	{
		const char* what;
		std::size_t misnamed;
		std::size_t others;
		std::size_t lines;
		std::string last;
	};
	const std::string rename = " is not read, so none of it counts: rename it quiet-lobby-kit_custom.toml";
	const Case cases[] = {
		{ "one past ten", 11, 0, 11, "1 more file named like quiet-lobby-kit_custom.toml is not read either" },
		{ "two past ten", 12, 0, 11, "2 more files named like quiet-lobby-kit_custom.toml are not read either" },
		{ "past the most looked at", kMostEntriesLooked + 5, 0, 11,
			fmt::format("at least {} more files named like quiet-lobby-kit_custom.toml are not read either", kMostEntriesLooked - 10) },
		{ "one among more other files than the most looked at", 1, kMostEntriesLooked + 500, 1, "quiet-lobby-kit_custom (0).toml" + rename },
	};
	for (const auto& c : cases) {
		SCOPED_TRACE(c.what);
		const SettingsFolder folder;
		for (std::size_t i = 0; i < c.misnamed; ++i) {
			folder.Write(fmt::format("quiet-lobby-kit_custom ({}).toml", i).c_str(), "");
		}
		for (std::size_t i = 0; i < c.others; ++i) {
			folder.Write(fmt::format("OtherPlugin{}.dll", i).c_str(), "");
		}
		const auto lines = DescribeMisnamedCustomFiles("data/sfse/plugins", "quiet-lobby-kit_custom.toml", FileState::missing);
		ASSERT_EQ(lines.size(), c.lines);
		EXPECT_EQ(lines.back(), c.last);
	}
}

// The look as the plugin makes it on Windows, through the system's own search by
// pattern: a name with a letter before the custom file's letters, and whether
// the custom file itself is there, asked of its own name however many copies of
// it crowd the folder, and said when a folder stands in its place.
TEST(SettingsMistakes, MisnamedCustomFilesAreFoundByTheSystemsSearchAndTheRealNameIsAskedItself)
{
	struct Case
	{
		const char* what;
		std::vector<std::string> files;
		std::size_t copies;  // "quiet-lobby-kit_custom (N).toml" besides
		FileState real;  // what to put at the custom file's own name: nothing, a file or a folder
		std::vector<std::string> first;  // the first lines
		std::size_t lines;
	};
	const std::string rename = " is not read, so none of it counts: rename it quiet-lobby-kit_custom.toml";
	const std::string there = " is not read, so none of it counts: only quiet-lobby-kit_custom.toml is read, which is there too";
	const Case cases[] = {
		{ "a letter before the custom file's name", { "_quiet-lobby-kit_custom.toml" }, 0, FileState::missing, { "_quiet-lobby-kit_custom.toml" + rename }, 1 },
		{ "a letter before it, beside the real file", { "_quiet-lobby-kit_custom.toml" }, 0, FileState::file, { "_quiet-lobby-kit_custom.toml" + there }, 1 },
		{ "an ending Windows hides, beside a folder of the real name", { "quiet-lobby-kit_custom.toml.txt" }, 0, FileState::folder,
			{ "quiet-lobby-kit_custom.toml.txt" + rename +
				" (Windows may hide its ending .txt; first move away the folder named quiet-lobby-kit_custom.toml)" },
			1 },
		{ "more copies than the most entries looked at, beside the real file", {}, kMostEntriesLooked + 100, FileState::file,
			{ "quiet-lobby-kit_custom (0).toml" + there, "quiet-lobby-kit_custom (1).toml" + there }, 11 },
	};
	for (const auto& c : cases) {
		SCOPED_TRACE(c.what);
		const SettingsFolder folder;
		for (const auto& name : c.files) {
			folder.Write(name.c_str(), "[MainMenu.UI]\n");
		}
		for (std::size_t i = 0; i < c.copies; ++i) {
			folder.Write(fmt::format("quiet-lobby-kit_custom ({}).toml", i).c_str(), "");
		}
		const fs::path real = "data/sfse/plugins/quiet-lobby-kit_custom.toml";
		if (c.real == FileState::file) {
			folder.Write(kCustom, "[MainMenu.UI]\n");
		} else if (c.real == FileState::folder) {
			fs::create_directories(real);
		}
		const auto lines = DescribeMisnamedCustomFiles("data/sfse/plugins", kCustom, StateOf(real));
		ASSERT_EQ(lines.size(), c.lines);
		for (std::size_t i = 0; i < c.first.size(); ++i) {
			EXPECT_EQ(lines[i], c.first[i]);
		}
	}
}

// Every message a log line carries fits the line's 512 bytes with its time,
// thread and level; a longer one, such as a path of a few hundred letters in
// another script, is cut before a letter, never inside it, and says so there.
TEST(Log, LongMessagesAreCutWhereTheLineSaysSo)
{
	using test_support::Repeat;
	struct Case
	{
		const char* what;
		std::string message;
		std::string expected;
	};
	const std::string mark = "... (cut here to fit the log)";
	const Case cases[] = {
		{ "just fits", std::string(478, 'x'), std::string(478, 'x') },
		{ "one byte over", std::string(479, 'x'), std::string(478 - mark.size(), 'x') + mark },
		// 449 bytes are kept: the letter of three bytes that would pass them is not.
		{ "Chinese letters", Repeat("\xE8\xAE\xBE", 300), Repeat("\xE8\xAE\xBE", 149) + mark },
		{ "an emoji across the cut", std::string(447, 'x') + Repeat("\xF0\x9F\x8E\xAE", 10), std::string(447, 'x') + mark },
		// A message of several lines counts line by line: each is a line of the log.
		{ "several lines, each within the bound", Repeat(std::string(400, 'x') + "\n", 3), Repeat(std::string(400, 'x') + "\n", 3) },
		{ "several lines, the second too long", "a\n" + std::string(600, 'x') + "\nb", "a\n" + std::string(478 - mark.size(), 'x') + mark + "\nb" },
	};
	for (const auto& c : cases) {
		SCOPED_TRACE(c.what);
		const auto fitted = SFSE::log::Fitted(c.message);
		EXPECT_EQ(fitted, c.expected);
		for (std::size_t start = 0, end = 0; end != std::string::npos; start = end + 1) {
			end = fitted.find('\n', start);
			EXPECT_LE((end == std::string::npos ? fitted.size() : end) - start + 34, 512u);
		}
	}
}
