// Settings files as players leave them: missing, unreadable, binary, saved in
// another encoding, huge, nested thousands of levels deep. A file that does not
// load costs one error line with the TOML library's description and the line and
// column it names (or what is wrong with it and what to do) and nothing else: the
// plugin reads the other file, takes the fallbacks for the rest, and does its job.

#include <filesystem>
#include <optional>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <toml++/toml.h>

#include <windows.h>

#include "FaultRuns.h"
#include "SettingsTexts.h"
#include "TestSupport.h"

namespace
{
	namespace fs = std::filesystem;

	constexpr const char* kDefaultName = "quiet-lobby-kit.toml";
	constexpr const char* kCustomName = "quiet-lobby-kit_custom.toml";

	using test_support::Binary;

	// Comment lines up to about that size, as a file grown by a tool gone wrong, then a key.
	std::string Huge(std::size_t size, std::string_view last)
	{
		const std::string line = "# " + std::string(60, '-') + "\n";
		std::string text;
		text.reserve(size + 64);
		while (text.size() + line.size() + last.size() <= size) {
			text += line;
		}
		return text + std::string(last);
	}

	using settings_text::Nested;
	using settings_text::Utf16WithMark;
	using settings_text::Utf16WithoutMark;
	using settings_text::Wide;

	constexpr const char* kUtf16 = "the file is saved as UTF-16; save it as UTF-8";
	constexpr const char* kUtf32 = "the file is saved as UTF-32; save it as UTF-8";
	// A first line in Russian, "Settings", then switches: no zero byte in the
	// letters of the first line, as there is beside Latin ones.
	constexpr std::u16string_view kRussian = u"# \u041d\u0430\u0441\u0442\u0440\u043e\u0439\u043a\u0438\r\n[MainMenu.UI]\r\nGameLogo = true\r\n";
	constexpr std::u32string_view kRussian32 = U"# \u041d\u0430\u0441\u0442\u0440\u043e\u0439\u043a\u0438\r\n[MainMenu.UI]\r\nGameLogo = true\r\n";
	constexpr const char* kTooLarge = "the file is larger than 16 KiB (16384 bytes), far more than settings take; keep only the settings in it";
	constexpr const char* kHeldOpen =
		"another program holds it open and lets no one read it; close that program (an editor or a sync tool) and start the game again";

	// A settings file that another program holds open without sharing, made in the
	// run's folder before the run; the driver cannot remove it and leaves it there.
	class LockedFile
	{
	public:
		LockedFile(const fs::path& path, std::string_view content)
		{
			standin::WriteFile(path, content);
			_handle = ::CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
		}
		~LockedFile()
		{
			if (_handle != INVALID_HANDLE_VALUE) {
				::CloseHandle(_handle);
			}
		}
		LockedFile(const LockedFile&) = delete;
		LockedFile& operator=(const LockedFile&) = delete;
		[[nodiscard]] bool Held() const noexcept { return _handle != INVALID_HANDLE_VALUE; }

	private:
		HANDLE _handle = INVALID_HANDLE_VALUE;
	};

	enum class Failing
	{
		none,
		defaults,
		custom,
		both,
	};

	struct Case
	{
		const char* what;
		std::optional<std::string> defaults;
		std::optional<std::string> custom;
		std::vector<std::pair<std::string, std::string>> files;
		const char* locked = nullptr;  // file name held open without sharing
		Failing failing = Failing::none;
		faults::Kept kept;
		const char* reason = nullptr;  // what the line must give instead of the library's description
	};

	// What the plugin must have logged: the library's own description of the
	// failure and the place it names, as this process gets them for the same file
	// in the same state; or the reason a case spells out.
	std::vector<std::string> ExpectedErrors(const fs::path& folder, Failing failing, const char* reason = nullptr)
	{
		const auto describe = [&](const char* which, const char* name) {
			// A case that spells out its reason may hold a file this process cannot parse either.
			if (reason) {
				return fmt::format("failed to load {} config: {}: {}", which, name, reason);
			}
			const auto path = folder / "data/sfse/plugins" / name;
			// A missing default file keeps the library's words alone.
			if (std::string_view(which) == "default" && !fs::exists(path)) {
				return std::string("failed to load default config: File could not be opened for reading");
			}
			const auto result = toml::parse_file(path.string());
			if (result) {
				return fmt::format("failed to load {} config: {}: (it loads here)", which, name);
			}
			const auto& at = result.error().source().begin;
			return fmt::format("failed to load {} config: {}: {}{}", which, name, result.error().description(),
				at ? fmt::format(" (line {}, column {})", at.line, at.column) : "");
		};
		std::vector<std::string> lines;
		if (failing == Failing::defaults || failing == Failing::both) {
			lines.push_back(describe("default", kDefaultName));
		}
		if (failing == Failing::custom || failing == Failing::both) {
			lines.push_back(describe("custom", kCustomName));
		}
		return lines;
	}
}

TEST(SettingsFaults, AFileThatDoesNotLoadIsLoggedAndTheOtherStillCounts)
{
	const std::string motd = "[MainMenu.UI]\nMotd = true\n";
	const std::string delay = "MainMenu.UI.Delay = true\n";
	const std::vector<Case> cases = {
		{ "a default file that is a folder", std::nullopt, motd, { { "data/sfse/plugins/quiet-lobby-kit.toml/inside", "" } }, nullptr,
			Failing::defaults, { .motd = true }, "it is a folder, not a file; move the folder away and reinstall the plugin to get the file back" },
		{ "a custom file that is a folder", delay, std::nullopt, { { "data/sfse/plugins/quiet-lobby-kit_custom.toml/inside", "" } }, nullptr,
			Failing::custom, { .delay = true }, "it is a folder, not a file; move the folder away and save your settings as a file of this name" },
		{ "a default file another program holds open", std::nullopt, motd, {}, kDefaultName, Failing::defaults, { .motd = true }, kHeldOpen },
		{ "a custom file another program holds open", delay, std::nullopt, {}, kCustomName, Failing::custom, { .delay = true }, kHeldOpen },
		{ "a binary default file", Binary(4096, 1), "MainMenu.UI.Intro = true\n", {}, nullptr, Failing::defaults, { .intro = true } },
		{ "a binary custom file", "[MainMenu.UI]\nBethLogo = true\n", Binary(4096, 2), {}, nullptr, Failing::custom, { .bethesdaLogo = true } },
		{ "both files binary", Binary(300, 3), Binary(300, 4), {}, nullptr, Failing::both, {} },
		{ "a letter beyond ASCII after a key", "D\xC3\xA9lai = true\n[MainMenu.UI]\nDelay = true\n", std::nullopt, {}, nullptr,
			Failing::defaults, {} },
		{ "a NUL byte in the custom file", motd, std::string("MainMenu.UI.Delay = true\n\0", 26), {}, nullptr, Failing::custom, { .motd = true } },
		{ "a custom file saved as UTF-16", motd, Utf16WithMark("MainMenu.UI.GameLogo = true\r\n"), {}, nullptr, Failing::custom, { .motd = true },
			kUtf16 },
		{ "a default file saved as UTF-16, high byte first", Utf16WithMark("MainMenu.UI.GameLogo = true\r\n", true), motd, {}, nullptr,
			Failing::defaults, { .motd = true }, kUtf16 },
		{ "a missing ] on line 3", motd, "# my settings\n\n[MainMenu.UI\nIntro = true\n", {}, nullptr, Failing::custom, { .motd = true },
			"Error while parsing table header: expected ']', saw '\\n' (line 3, column 13)" },
		{ "a default file with a UTF-8 mark and CR LF", "\xEF\xBB\xBF[MainMenu.UI]\r\nGameLogo = true\r\n", std::nullopt, {}, nullptr,
			Failing::none, { .gameLogo = true } },
		{ "a custom file saved as UTF-16 behind a UTF-8 mark", motd, "\xEF\xBB\xBF" + Utf16WithMark("MainMenu.UI.GameLogo = true\r\n"), {},
			nullptr, Failing::custom, { .motd = true }, kUtf16 },
		{ "a custom file saved as UTF-16 without a mark", motd, Utf16WithoutMark("[MainMenu.UI]\r\nGameLogo = true\r\n"), {}, nullptr,
			Failing::custom, { .motd = true }, kUtf16 },
		{ "a custom file in Russian saved as UTF-16 without a mark", motd, Wide(kRussian, false, false), {}, nullptr, Failing::custom,
			{ .motd = true }, kUtf16 },
		{ "a default file in Russian saved as UTF-16, high byte first, without a mark", Wide(kRussian, true, false), motd, {}, nullptr,
			Failing::defaults, { .motd = true }, kUtf16 },
		{ "a custom file saved as UTF-32 with a mark", motd, Wide(kRussian32, false, true), {}, nullptr, Failing::custom, { .motd = true },
			kUtf32 },
		// Whatever the first letter, and wherever a letter of two halves falls.
		{ "a custom file starting with a curly quote, saved as UTF-16 without a mark", motd,
			Wide(std::u16string_view(u"\u201CIntro\u201D = true\r\n"), false, false), {}, nullptr, Failing::custom, { .motd = true }, kUtf16 },
		{ "a custom file starting with a Chinese letter, saved as UTF-16 without a mark", motd,
			Wide(std::u16string_view(u"\u8BBE\u7F6E = 1\r\n[MainMenu.UI]\r\nGameLogo = true\r\n"), false, false), {}, nullptr, Failing::custom,
			{ .motd = true }, kUtf16 },
		{ "a first line of 255 letters and an emoji, saved as UTF-16 without a mark", motd,
			Wide<char16_t>(u"#" + std::u16string(254, u'a') + u"\U0001F3AE\r\n[MainMenu.UI]\r\nGameLogo = true\r\n", false, false), {}, nullptr,
			Failing::custom, { .motd = true }, kUtf16 },
		{ "a custom file saved as UTF-32, high byte first, without a mark", motd, Wide(kRussian32, true, false), {}, nullptr,
			Failing::custom, { .motd = true }, kUtf32 },
		{ "a default file in Russian saved as UTF-8 loads", "# \xD0\x9D\xD0\xB0\xD1\x81\xD1\x82\xD1\x80\xD0\xBE\xD0\xB9\xD0\xBA\xD0\xB8\r\n"
			"[MainMenu.UI]\r\nGameLogo = true\r\n", std::nullopt, {}, nullptr, Failing::none, { .gameLogo = true } },
		// Thousands of levels deep, as far as the size allows, with parts of each kind:
		// a key 15,000 levels deep overflowed the game's stack inside the TOML library
		// as it parsed, a header 8000 deep as the game exited and destroyed the table.
		{ "a custom key 8000 levels deep", motd, Nested(8000, false), {}, nullptr, Failing::custom, { .motd = true },
			"keys nested deeper than 64 levels (line 1, column 129)" },
		{ "a custom key 8000 levels deep behind a single-quoted part", motd, "'q'." + Nested(7999, false), {}, nullptr, Failing::custom,
			{ .motd = true }, "keys nested deeper than 64 levels (line 1, column 131)" },
		{ "a custom key 4000 levels deep in quoted parts", motd, settings_text::Dotted(2000, "'q'.\"b\"") + " = 1\n", {}, nullptr,
			Failing::custom, { .motd = true }, "keys nested deeper than 64 levels (line 1, column 257)" },
		{ "a default table header 8000 levels deep", Nested(8000, true), delay, {}, nullptr, Failing::defaults, { .delay = true },
			"keys nested deeper than 64 levels (line 1, column 130)" },
		// A check that took the backslash of a literal string for an escape read the
		// rest of the line as a string, and the game ended in a table this deep.
		{ "a custom key 8000 levels deep in an inline table after a literal string ending in a backslash", motd,
			"x = { p = 'C:\\', " + settings_text::Dotted(8000) + " = 1 }\n", {}, nullptr, Failing::custom, { .motd = true },
			"keys nested deeper than 64 levels (line 1, column 144)" },
		// Each part naming the list before stands for it and its last table: 63
		// headers build 126 levels.
		{ "a custom file of lists of tables, each in the last table of the one before", motd, settings_text::ListsInLists(63), {}, nullptr,
			Failing::custom, { .motd = true }, "keys nested deeper than 64 levels (line 33, column 67)" },
		{ "a default file just under 16 KiB with its key at the end", Huge(16u << 10, "[MainMenu.UI]\nDelay = true\n"), std::nullopt, {},
			nullptr, Failing::none, { .delay = true } },
		{ "a default file just over 16 KiB", Huge((16u << 10) + 64, "[MainMenu.UI]\nDelay = true\n"), motd, {}, nullptr,
			Failing::defaults, { .motd = true }, kTooLarge },
		{ "a custom file naming 4097 keys and tables", delay, settings_text::ManyNames(4097), {}, nullptr, Failing::custom, { .delay = true },
			"the file names more than 4096 keys and tables, far more than settings take (line 129, column 1)" },
		{ "a 50 MB default file with its key at the end", Huge(50u << 20, "[MainMenu.UI]\nDelay = true\n"), motd, {}, nullptr,
			Failing::defaults, { .motd = true }, kTooLarge },
		{ "a 50 MB binary custom file", motd, Binary(50u << 20, 5), {}, nullptr, Failing::custom, { .motd = true }, kTooLarge },
	};
	for (const auto& c : cases) {
		SCOPED_TRACE(c.what);
		const std::string folder = fmt::format("SettingsFaults-{}", &c - cases.data());
		std::optional<LockedFile> locked;
		if (c.locked) {
			locked.emplace(standin::RunsFolder() / folder / "data/sfse/plugins" / c.locked, "MainMenu.Enable = false\n");
			ASSERT_TRUE(locked->Held());
		}
		const auto run = standin::Run({ .defaultSettings = c.defaults, .customSettings = c.custom, .files = c.files, .readLog = true, .folder = folder });
		EXPECT_EQ(faults::ErrorLines(run), ExpectedErrors(run.folder, c.failing, c.reason)) << run.logText;
		faults::ExpectKept(run, c.kept);
	}
}

// Files that break what the TOML library assumes of the text it reads, through
// the DLL as it ships, where none of those assumptions reaches the optimiser,
// and as the debug preset builds it, where the library's assertions are live and
// one that failed would end the game: each is one load error with the library's
// description and place, and the game goes on.
TEST(SettingsFaults, FilesThatBreakTheLibrarysAssumptionsAreLoadErrorsInBothBuilds)
{
	struct Build
	{
		const char* what;
		std::string plugin;
	};
	const Build builds[] = { { "as shipped", "" }, { "with the library's assertions live", QLK_CHECKED_PLUGIN_DLL } };
	struct Broken
	{
		const char* text;
		const char* reason;
	};
	const Broken files[] = {
		{ "a=[}", "Error while parsing array: expected value, saw '}' (line 1, column 4)" },
		{ "[}T:", "Error while parsing key: expected bare key starting character or string delimiter, saw '}' (line 1, column 2)" },
		{ "a=1979-05-27true-: 1", "Error while parsing time: expected 2-digit hour, saw 'r' (line 1, column 14)" },
		{ "a=1979-05-27 0\n", "Error while parsing key-value pair: expected a comment or whitespace, saw '0' (line 1, column 14)" },
		// 116 underscores
		{ "i=1980-05-____________________________________________________________________________________________________________________27 0",
			"Error while parsing date: expected 2-digit day, saw '_' (line 1, column 11)" },
	};
	for (const auto& build : builds) {
		for (const auto& file : files) {
			SCOPED_TRACE(fmt::format("{} {}", file.text, build.what));
			const auto run = standin::Run({ .defaultSettings = "[MainMenu.UI]\nMotd = true\n", .customSettings = file.text, .plugin = build.plugin,
				.readLog = true, .folder = fmt::format("SettingsAssumptions-{}-{}", &build - builds, &file - files) });
			EXPECT_EQ(faults::ErrorLines(run), std::vector<std::string>{ fmt::format("failed to load custom config: quiet-lobby-kit_custom.toml: {}", file.reason) })
				<< run.logText;
			faults::ExpectKept(run, { .motd = true });
		}
	}
}

// A custom file found and read that sets nothing leaves every switch to the
// default file, as no file would; one line says it was read, so the player can
// tell the two apart. A file that sets something, or none at all, gets no such line.
TEST(SettingsFaults, ACustomFileThatSetsNothingIsSaidToBeRead)
{
	const std::string note = "quiet-lobby-kit_custom.toml is read but sets nothing: it is empty or holds only comments";
	struct Case
	{
		const char* what;
		std::optional<std::string> custom;
		std::size_t notes;
	};
	const Case cases[] = {
		{ "an empty file", "", 1 },
		{ "comments only, behind a UTF-8 mark", "\xEF\xBB\xBF# my settings\r\n\r\n# [MainMenu.UI]\r\n# Intro = true\r\n", 1 },
		{ "a file that sets a switch", "[MainMenu.UI]\nIntro = true\n", 0 },
		{ "no file", std::nullopt, 0 },
	};
	for (const auto& c : cases) {
		SCOPED_TRACE(c.what);
		const auto run = standin::Run({ .defaultSettings = "[MainMenu.UI]\nMotd = true\n", .customSettings = c.custom, .readLog = true,
			.folder = fmt::format("SettingsNothingSet-{}", &c - cases) });
		EXPECT_EQ(run.LogCount('I', note), c.notes) << run.logText;
		EXPECT_EQ(faults::ErrorLines(run), std::vector<std::string>{}) << run.logText;
		faults::ExpectKept(run, { .intro = c.notes == 0 && c.custom.has_value(), .motd = true });
	}
}

TEST(SettingsFaults, WithoutEitherFileEverySwitchTakesItsFallback)
{
	const auto run = standin::Run({ .readLog = true });
	EXPECT_EQ(faults::ErrorLines(run), std::vector<std::string>{ "failed to load default config: File could not be opened for reading" });
	faults::ExpectWorked(run);
}

// The mistakes a player makes in a file that loads: a key the plugin never reads,
// a switch that is not true or false. Each costs a warning that names the file,
// the key as written and what counts instead, and the run shows that it does.
TEST(SettingsFaults, LikelyMistakesAreNamedWithWhatCountsInstead)
{
	const std::string D = "quiet-lobby-kit.toml: ";
	const std::string C = "quiet-lobby-kit_custom.toml: ";
	const std::string ui = "[MainMenu.UI]\n";
	const std::string noSuggestionHere = " is not a switch (the switches here are BethLogo, GameLogo, Intro, Motd and Delay); it is ignored";

	// A custom file with count unknown keys, and the warnings for it: at most ten
	// listed, then the count of the rest.
	const auto many = [&](int count) {
		std::string file = ui;
		std::vector<std::string> lines;
		for (int i = 1; i <= count; ++i) {
			file += fmt::format("k{:02} = 1\n", i);
			if (i <= 10) {
				lines.push_back(fmt::format("{}[MainMenu.UI] k{:02}{}", C, i, noSuggestionHere));
			}
		}
		if (count > 10) {
			lines.push_back(count == 11 ? C + "1 more likely mistake is not listed"
										: fmt::format("{}{} more likely mistakes are not listed", C, count - 10));
		}
		return std::make_pair(file, lines);
	};
	// A key of that many U+0001, as TOML escapes, as the file and the log write it.
	const auto controls = [](int count) {
		std::string text;
		for (int i = 0; i < count; ++i) {
			text += "\\u0001";
		}
		return text;
	};
	const auto [ten, tenLines] = many(10);
	const auto [eleven, elevenLines] = many(11);
	const auto [fifteen, fifteenLines] = many(15);

	struct Mistakes
	{
		const char* what;
		std::optional<std::string> defaults;
		std::optional<std::string> custom;
		std::vector<std::string> warnings;
		faults::Kept kept;
		bool customFails = false;
	};
	const std::vector<Mistakes> cases = {
		{ "a switch in lower case", std::nullopt, ui + "intro = true\n",
			{ C + "[MainMenu.UI] intro is not a switch (did you mean Intro?); it is ignored, so the intro is removed" } },
		{ "a number and true in quotes", std::nullopt, ui + "Intro = 1\nMotd = \"true\"\n",
			{ C + "[MainMenu.UI] Intro is a number, not true or false (write true or false); it counts as not set, so the intro is removed",
				C + "[MainMenu.UI] Motd is text in quotes, not true or false (write true without quotes); it counts as not set, "
					"so the message of the day is removed" } },
		{ "switches at the wrong level", std::nullopt, "[MainMenu]\nIntro = true\n" + ui + "Enable = false\n",
			{ C + "[MainMenu] Intro is not a switch (did you mean Intro under [MainMenu.UI]?); it is ignored, so the intro is removed",
				C + "[MainMenu.UI] Enable is not a switch (did you mean Enable under [MainMenu]?); it is ignored, so the plugin stays on" } },
		{ "a letter wrong, missing, extra or swapped", std::nullopt, ui + "BethLgo = true\nDealy = true\nGameLogos = true\nGameLoga = true\n",
			{ C + "[MainMenu.UI] BethLgo is not a switch (did you mean BethLogo?); it is ignored, so the studio logo is removed",
				C + "[MainMenu.UI] Dealy is not a switch (did you mean Delay?); it is ignored, so the delay before skipping is removed",
				C + "[MainMenu.UI] GameLogos is not a switch (did you mean GameLogo?); it is ignored, so the game logo is removed",
				C + "[MainMenu.UI] GameLoga is not a switch (did you mean GameLogo?); it is ignored, so the game logo is removed" } },
		// A letter changed or dropped in a name of one word leaves another plain
		// word, which is no misspelt switch; a letter more or two swapped keep every
		// letter of the switch, and count wherever the key stands.
		{ "plain words near a switch are not taken for it", std::nullopt,
			"Mod = 1\nInto = 1\nInfo = 1\nRelay = 1\nMost = 1\nUnable = 1\n" + ui + "Motb = true\nMod = true\n",
			{ C + "[MainMenu.UI] Motb" + noSuggestionHere, C + "[MainMenu.UI] Mod" + noSuggestionHere } },
		{ "a letter more or two swapped is taken for the switch", std::nullopt, "Enabled = false\nIntros = true\nItnro = true\nBethLgo = true\n",
			{ C + "Enabled outside any table is not a switch (did you mean Enable under [MainMenu]?); it is ignored, so the plugin stays on",
				C + "Intros outside any table is not a switch (did you mean Intro under [MainMenu.UI]?); it is ignored, so the intro is removed",
				C + "Itnro outside any table is not a switch (did you mean Intro under [MainMenu.UI]?); it is ignored, so the intro is removed",
				C + "BethLgo outside any table is not a switch (did you mean BethLogo under [MainMenu.UI]?); it is ignored, "
					"so the studio logo is removed" } },
		// Every form of a list of tables named like the two tables.
		{ "lists of tables named like MainMenu or UI", "MainMenu.UI.Delay = true\n",
			"MAINMENU = [{ Enable = false }]\n[[mainmenu]]\nEnable = false\n[[ui]]\nIntro = true\n[[MainMenu.ui]]\nMotd = true\n"
			"[[MainMnu.UI]]\nGameLogo = true\n",
			{ C + "MAINMENU is a list of tables, not [MainMenu] (write [MainMenu] with its switches under it; table names count with their case); "
				  "it is ignored with everything in it",
				C + "[[mainmenu]] is a list of tables, not [MainMenu] (write [MainMenu] with single brackets; table names count with their case); "
					"it is ignored with everything in it",
				C + "[[ui]] is a list of tables, not [MainMenu.UI] (write [MainMenu.UI] with single brackets); it is ignored with everything in it",
				C + "[[MainMenu.ui]] is a list of tables, not [MainMenu.UI] (write [MainMenu.UI] with single brackets; table names count with "
					"their case); it is ignored with everything in it",
				C + "[[MainMnu.UI]] is a list of tables, not [MainMenu.UI] (write [MainMenu.UI] with single brackets); it is ignored with everything in it" },
			{ .delay = true } },
		{ "MainMenu as an inline list", std::nullopt, "MainMenu = [{ Enable = false }]\nmainmenu = [{ UI = { Intro = true } }]\n",
			{ C + "MainMenu is a list of tables, not a table (write [MainMenu] with its switches under it); it is ignored, so this file sets no switch",
				C + "mainmenu is a list of tables, not [MainMenu] (write [MainMenu] with its switches under it; table names count with their case); "
					"it is ignored with everything in it" } },
		// A table like UI at the top only in its letters; one letter off UI is another name.
		{ "a table one letter off UI at the top is not UI", std::nullopt, "[AI]\nvolume = 3\n[[AI2]]\n[Ul]\nx = 1\n", {} },
		{ "UI one letter off is not the same letters in another case", std::nullopt,
			"[MainMenu.UJ]\nIntro = true\n[MainMenu.Ui]\nMotd = true\n[mainmenu.UJ]\nDelay = true\n",
			{ C + "[MainMenu.UJ] Intro is not a switch (did you mean Intro under [MainMenu.UI]?); it is ignored, so the intro is removed",
				C + "[MainMenu.Ui] Motd is not a switch (did you mean Motd under [MainMenu.UI]? Table names count with their case); "
					"it is ignored, so the message of the day is removed",
				C + "[mainmenu.UJ] Delay is not a switch (did you mean Delay under [MainMenu.UI]?); it is ignored, "
					"so the delay before skipping is removed" } },
		// Letters that turn or hide the text around them are escaped, so the key
		// shows what is there; a switch's name with one in it is still the switch meant.
		{ "keys with a right-to-left override and a zero-width space", std::nullopt, ui + "\"Intro\\u202E\" = true\n\"a\\u200Bb\" = true\n",
			{ C + "[MainMenu.UI] \"Intro\\u202E\" is not a switch (did you mean Intro? It holds U+202E, a letter that does not show: retype the key); "
				  "it is ignored, so the intro is removed",
				C + "[MainMenu.UI] \"a\\u200Bb\"" + noSuggestionHere } },
		{ "a quoted switch with a no-break space or a direction mark in it", std::nullopt,
			ui + "\"Intro\\u00A0\" = true\n\"\\u2066Motd\" = true\n",
			{ C + "[MainMenu.UI] \"Intro\\u00A0\" is not a switch (did you mean Intro? It holds U+00A0, a letter that does not show: retype the key); "
				  "it is ignored, so the intro is removed",
				C + "[MainMenu.UI] \"\\u2066Motd\" is not a switch (did you mean Motd? It holds U+2066, a letter that does not show: retype the key); "
					"it is ignored, so the message of the day is removed" } },
		{ "the master switch in quotes", std::nullopt, "[MainMenu]\nEnable = \"false\"\n",
			{ C + "[MainMenu] Enable is text in quotes, not true or false (write false without quotes); it counts as not set, "
				  "so the plugin stays on" } },
		{ "a custom number hides the default file's true", ui + "Delay = true\n", ui + "Delay = 1\n",
			{ C + "[MainMenu.UI] Delay is a number, not true or false (write true or false); it counts as not set and hides Delay in quiet-lobby-kit.toml, "
				  "so the delay before skipping is removed" } },
		{ "the custom file's true counts over a default in quotes", ui + "Motd = \"true\"\n", ui + "Motd = true\n",
			{ D + "[MainMenu.UI] Motd is text in quotes, not true or false (write true without quotes); it is ignored, "
				  "and Motd = true in quiet-lobby-kit_custom.toml keeps the message of the day" },
			{ .motd = true } },
		{ "a misspelt key beside the real switch in the other file", ui + "GameLogo = true\n", ui + "Gamelogo = false\n",
			{ C + "[MainMenu.UI] Gamelogo is not a switch (did you mean GameLogo?); it is ignored, "
				  "and GameLogo = true in quiet-lobby-kit.toml keeps the game logo" },
			{ .gameLogo = true } },
		{ "a table and a list of tables where switches belong", std::nullopt, "[MainMenu.UI.Intro]\nkeep = true\n[[MainMenu.UI.Delay]]\n",
			{ C + "[MainMenu.UI] Intro is a table, not true or false; it counts as not set, so the intro is removed",
				C + "[MainMenu.UI] Delay is a list of tables, not true or false; it counts as not set, so the delay before skipping is removed" } },
		{ "MainMenu as a list of tables", "MainMenu.UI.Delay = true\n", "[[MainMenu]]\nEnable = false\n",
			{ C + "MainMenu is a list of tables, not a table (write [MainMenu] with single brackets); it is ignored, so this file sets no switch" },
			{ .delay = true } },
		{ "UI in lower case", "MainMenu.UI.Motd = true\n", "[MainMenu.ui]\nMotd = false\n",
			{ C + "[MainMenu.ui] Motd is not a switch (did you mean Motd under [MainMenu.UI]? Table names count with their case); "
				  "it is ignored, and Motd = true in quiet-lobby-kit.toml keeps the message of the day" },
			{ .motd = true } },
		{ "switches outside any table", std::nullopt, "Intro = true\nmotd = true\nEnable = false\n" + ui + "Delay = true\n",
			{ C + "Intro outside any table is not a switch (did you mean Intro under [MainMenu.UI]?); it is ignored, so the intro is removed",
				C + "motd outside any table is not a switch (did you mean Motd under [MainMenu.UI]?); it is ignored, "
					"so the message of the day is removed",
				C + "Enable outside any table is not a switch (did you mean Enable under [MainMenu]?); it is ignored, so the plugin stays on" },
			{ .delay = true } },
		{ "tables named in another case", std::nullopt, "[mainmenu.ui]\nIntro = true\nmotd = true\n[MAINMENU]\nEnable = false\n",
			{ C + "[mainmenu.ui] Intro is not a switch (did you mean Intro under [MainMenu.UI]? Table names count with their case); "
				  "it is ignored, so the intro is removed",
				C + "[mainmenu.ui] motd is not a switch (did you mean Motd under [MainMenu.UI]? Table names count with their case); "
					"it is ignored, so the message of the day is removed",
				C + "[MAINMENU] Enable is not a switch (did you mean Enable under [MainMenu]? Table names count with their case); "
					"it is ignored, so the plugin stays on" } },
		{ "tables one letter off, and UI at the top", std::nullopt, "[MainMnu.UI]\nDelay = true\n[UI]\nGameLogo = true\n",
			{ C + "[MainMnu.UI] Delay is not a switch (did you mean Delay under [MainMenu.UI]?); it is ignored, "
				  "so the delay before skipping is removed",
				C + "[UI] GameLogo is not a switch (did you mean GameLogo under [MainMenu.UI]?); it is ignored, so the game logo is removed" } },
		{ "such tables with no switch in them are called tables", std::nullopt, "[MainMenu.Ui]\n[mainMenu.UI]\nvolume = 3\n",
			{ C + "[MainMenu.Ui] is a table, not [MainMenu.UI] (table names count with their case); it is ignored with everything in it",
				C + "[mainMenu.UI] is a table, not [MainMenu.UI] (table names count with their case); it is ignored with everything in it" } },
		{ "a switch in a table named otherwise counts from the other file", ui + "Intro = true\n", "[mainmenu.ui]\nIntro = false\n",
			{ C + "[mainmenu.ui] Intro is not a switch (did you mean Intro under [MainMenu.UI]? Table names count with their case); "
				  "it is ignored, and Intro = true in quiet-lobby-kit.toml keeps the intro" },
			{ .intro = true } },
		// Each control character is one letter of the key and six bytes of the line.
		{ "a key of 62 control characters", std::nullopt, ui + "\"" + controls(62) + "\" = 1\n",
			{ C + "[MainMenu.UI] \"" + controls(10) + "\"..." + noSuggestionHere } },
		{ "UI not a table", "MainMenu.UI.Motd = true\n", "[MainMenu]\nUI = 5\n",
			{ C + "[MainMenu] UI is a number, not a table; it is ignored, so this file sets none of BethLogo, GameLogo, Intro, Motd and Delay" },
			{ .motd = true } },
		{ "keys like no switch, in file order", std::nullopt, ui + "Logos = false\n[MainMenu]\nVolume = 3\n",
			{ C + "[MainMenu.UI] Logos" + noSuggestionHere,
				C + "[MainMenu] Volume is not a switch (only Enable and [MainMenu.UI] belong here); it is ignored" } },
		{ "dotted keys at the top", std::nullopt, "MainMenu.UI.motd = true\nMainMenu.intro = true\n",
			{ C + "[MainMenu.UI] motd is not a switch (did you mean Motd?); it is ignored, so the message of the day is removed",
				C + "[MainMenu] intro is not a switch (did you mean Intro under [MainMenu.UI]?); it is ignored, so the intro is removed" } },
		{ "odd characters and a long key", std::nullopt, ui + "\"In tro\\u0007\\n\" = true\n'Motd ' = true\n" + std::string(100, 'x') + " = true\n",
			{ C + "[MainMenu.UI] \"In tro\\u0007\\n\"" + noSuggestionHere,
				C + "[MainMenu.UI] \"Motd \" is not a switch (did you mean Motd?); it is ignored, so the message of the day is removed",
				C + "[MainMenu.UI] " + std::string(64, 'x') + "..." + noSuggestionHere } },
		{ "ten mistakes: all listed, no count", std::nullopt, ten, tenLines },
		{ "eleven mistakes: ten listed and a count of one", std::nullopt, eleven, elevenLines },
		{ "fifteen mistakes: ten listed and a count", std::nullopt, fifteen, fifteenLines },
		{ "mistakes in both files, the default file's first", ui + "delay = true\n", ui + "motd = true\n",
			{ D + "[MainMenu.UI] delay is not a switch (did you mean Delay?); it is ignored, so the delay before skipping is removed",
				C + "[MainMenu.UI] motd is not a switch (did you mean Motd?); it is ignored, so the message of the day is removed" } },
		{ "a file that does not load gives its error and no warning", ui + "intro = true\n", ui + "intro = true\n[broken\n",
			{ D + "[MainMenu.UI] intro is not a switch (did you mean Intro?); it is ignored, so the intro is removed" }, {}, true },
		{ "well-formed switches and keys outside MainMenu give none",
			"[MainMenu]\nEnable = true\n" + ui + "BethLogo = false\nGameLogo = false\nIntro = false\nMotd = false\nDelay = false\n",
			"[Other]\nIntro = 1\n\"MainMenu.UI\" = { Delay = 1 }\n" + ui + "Intro = true\n", {},
			{ .intro = true } },
		{ "with the plugin off nothing is removed", std::nullopt, "[MainMenu]\nEnable = false\n" + ui + "intro = true\n",
			{ C + "[MainMenu.UI] intro is not a switch (did you mean Intro?); it is ignored, "
				  "and Enable = false in quiet-lobby-kit_custom.toml turns the plugin off" },
			{ .delay = true, .intro = true, .motd = true, .bethesdaLogo = true, .gameLogo = true } },
	};
	for (const auto& c : cases) {
		SCOPED_TRACE(c.what);
		const auto run = standin::Run({ .defaultSettings = c.defaults, .customSettings = c.custom, .readLog = true,
			.folder = fmt::format("SettingsMistakes-{}", &c - cases.data()) });
		const auto failing = !c.defaults ? (c.customFails ? Failing::both : Failing::defaults) : (c.customFails ? Failing::custom : Failing::none);
		EXPECT_EQ(faults::ErrorLines(run), ExpectedErrors(run.folder, failing)) << run.logText;
		EXPECT_EQ(run.LogMessages('W'), c.warnings) << run.logText;
		faults::ExpectKept(run, c.kept);
	}
}

// A custom file saved under another name is not read, and without a line nothing
// tells the player why their settings do nothing: Notepad adds ".txt" and Explorer
// hides it. Only the settings folder is looked at, in a game folder of any letters.
TEST(SettingsFaults, AMisnamedCustomFileBesideThePluginIsNamedWithTheNameToGiveIt)
{
	const std::string plugins = "data/sfse/plugins/";
	const std::string intro = "[MainMenu.UI]\nIntro = true\n";
	const std::string rename = " is not read, so none of it counts: rename it quiet-lobby-kit_custom.toml";
	struct Misnamed
	{
		const char* what;
		std::vector<std::pair<std::string, std::string>> files;
		std::optional<std::string> custom;
		std::vector<std::string> warnings;
		faults::Kept kept;
		std::string folder = {};
	};
	const std::vector<Misnamed> cases = {
		{ "an ending Windows hides, added", { { plugins + "quiet-lobby-kit_custom.toml.txt", intro } }, std::nullopt,
			{ "quiet-lobby-kit_custom.toml.txt" + rename + " (Windows may hide its ending .txt)" } },
		{ ".txt for .toml", { { plugins + "quiet-lobby-kit_custom.txt", intro } }, std::nullopt,
			{ "quiet-lobby-kit_custom.txt" + rename + " (Windows may hide its ending .txt)" } },
		{ "another separator, and no ending", { { plugins + "quiet-lobby-kit-custom.toml", intro }, { plugins + "quiet_lobby_kit custom", intro } },
			std::nullopt, { "quiet-lobby-kit-custom.toml" + rename, "quiet_lobby_kit custom" + rename } },
		{ "another case and two endings", { { plugins + "Quiet-Lobby-Kit_Custom.TOML.TOML", intro } }, std::nullopt,
			{ "Quiet-Lobby-Kit_Custom.TOML.TOML" + rename + " (Windows may hide its ending .TOML)" } },
		{ "beside the real custom file, which counts", { { plugins + "quiet-lobby-kit_custom.toml.txt", "MainMenu.Enable = false\n" } }, intro,
			{ "quiet-lobby-kit_custom.toml.txt is not read, so none of it counts: only quiet-lobby-kit_custom.toml is read, which is there too" },
			{ .intro = true } },
		{ "the real file's name in another case is the real file", { { plugins + "Quiet-Lobby-Kit_Custom.toml", intro } }, std::nullopt, {},
			{ .intro = true } },
		{ "copies kept on purpose, other files and other folders are left alone",
			{ { plugins + "quiet-lobby-kit_custom.toml.bak", intro }, { plugins + "quiet-lobby-kit.toml.txt", intro },
				{ plugins + "other-plugin_custom.toml", intro }, { plugins + "quiet-lobby-kit_custom/inside.txt", intro },
				{ "data/sfse/quiet-lobby-kit_custom.toml.txt", intro }, { "quiet-lobby-kit_custom.txt", intro } },
			std::nullopt, {} },
		// A mutant that takes the real file for real in its exact case alone would
		// tell the player to rename the second file over the one that is read.
		{ "the real file's name in another case, beside a misnamed one",
			{ { plugins + "Quiet-Lobby-Kit_Custom.toml", intro }, { plugins + "quiet-lobby-kit_custom.toml.txt", "MainMenu.Enable = false\n" } },
			std::nullopt,
			{ "quiet-lobby-kit_custom.toml.txt is not read, so none of it counts: only quiet-lobby-kit_custom.toml is read, which is there too" },
			{ .intro = true } },
		{ ".TXT in capitals is Notepad's ending too", { { plugins + "quiet-lobby-kit_custom.TXT", intro } }, std::nullopt,
			{ "quiet-lobby-kit_custom.TXT" + rename + " (Windows may hide its ending .TXT)" } },
		{ "second downloads, as browsers name them",
			{ { plugins + "quiet-lobby-kit_custom (1).toml", intro }, { plugins + "quiet-lobby-kit_custom(2).toml", intro },
				{ plugins + "quiet-lobby-kit_custom.toml (3).txt", intro } },
			std::nullopt,
			{ "quiet-lobby-kit_custom (1).toml" + rename, "quiet-lobby-kit_custom(2).toml" + rename,
				"quiet-lobby-kit_custom.toml (3).txt" + rename + " (Windows may hide its ending .txt)" } },
		{ "a second download beside the real file", { { plugins + "quiet-lobby-kit_custom (1).toml", "MainMenu.Enable = false\n" } }, intro,
			{ "quiet-lobby-kit_custom (1).toml is not read, so none of it counts: only quiet-lobby-kit_custom.toml is read, which is there too" },
			{ .intro = true } },
		// A name pasted from a typeset text looks like the real one: the line says
		// which letter differs.
		{ "dashes a text tool puts for -",
			{ { plugins + "quiet\u2010lobby\u2010kit_custom.toml", intro }, { plugins + "quiet\u2013lobby\u2014kit_custom.toml.txt", intro } },
			std::nullopt,
			{ "quiet\u2010lobby\u2010kit_custom.toml" + rename + " (its name has the dash U+2010, not the keyboard's -)",
				"quiet\u2013lobby\u2014kit_custom.toml.txt" + rename +
					" (Windows may hide its ending .txt; its name has the dashes U+2013 and U+2014, not the keyboard's -)" } },
		{ "a dash beside the real file", { { plugins + "quiet\u2011lobby-kit_custom.toml", "MainMenu.Enable = false\n" } }, intro,
			{ "quiet\u2011lobby-kit_custom.toml is not read, so none of it counts: only quiet-lobby-kit_custom.toml is read, which is there "
			  "too (its name has the dash U+2011, not the keyboard's -)" },
			{ .intro = true } },
		{ "in a game folder in Cyrillic", { { plugins + "quiet-lobby-kit_custom.toml.txt", intro } }, std::nullopt,
			{ "quiet-lobby-kit_custom.toml.txt" + rename + " (Windows may hide its ending .txt)" }, {},
			faults::Utf8(L"SettingsMisnamed \u0418\u0433\u0440\u044B \U0001F3AE") },
	};
	for (const auto& c : cases) {
		SCOPED_TRACE(c.what);
		const auto run = standin::Run({ .defaultSettings = "# the shipped file\n", .customSettings = c.custom, .files = c.files, .readLog = true,
			.folder = c.folder.empty() ? fmt::format("SettingsMisnamed-{}", &c - cases.data()) : c.folder });
		EXPECT_EQ(faults::ErrorLines(run), std::vector<std::string>{}) << run.logText;
		EXPECT_EQ(run.LogMessages('W'), c.warnings) << run.logText;
		faults::ExpectKept(run, c.kept);
	}
}

// A switch written as a new player writes it, with a value the TOML library
// cannot read, or the guide's example pasted once for each element: the file
// still counts for nothing, and its one error line says what was found and what
// to write, at the place it stands; the game does its job with the other file.
// However long a key the library quotes, every line of the log stays within 512
// bytes, and a cut says where it is.
TEST(SettingsFaults, ASwitchWrittenWrongIsOneLineThatSaysWhatToWrite)
{
	const std::string ui = "[MainMenu.UI]\n";
	const std::string takes = "; a switch takes true or false, in lower case without quotes";
	const std::string longKey(1000, 'k');
	struct Written
	{
		const char* what;
		std::string custom;
		std::string reason;
	};
	const std::string neverClosed = "a text in triple quotes opens here and is never closed, so the rest of the file is read as that text; close it with the same three quotes";
	const std::string noComment = " starts no comment here: write '#' for a comment";
	const Written cases[] = {
		{ "a bare word", ui + "Intro = yes\n", "Intro is set to [yes]" + takes + " (line 2, column 9)" },
		{ "a capital", ui + "Intro = True\n", "Intro is set to [True]" + takes + " (line 2, column 9)" },
		{ "curly quotes", ui + "Intro = \xE2\x80\x9Ctrue\xE2\x80\x9D\n",
			"Intro is set to [\xE2\x80\x9Ctrue\xE2\x80\x9D] in curly quotes" + takes + " (line 2, column 9)" },
		{ "a missing quote", ui + "Intro = \"true\n", "Intro is set to [\"true] without its closing quote" + takes + " (line 2, column 9)" },
		{ "a stray quote", ui + "Intro = true\"\n", "Intro is set to [true\"] with a stray quote" + takes + " (line 2, column 9)" },
		{ "a semicolon after the value", ui + "Intro = true;\n", "Intro is set to [true;]" + takes + " (line 2, column 9)" },
		{ "the table once for each element", ui + "Intro = true\n" + ui + "Motd = true\n",
			"[MainMenu.UI] is written a second time (first on line 1); write the table once, with every switch under it (line 3, column 1)" },
		{ "the table again in quotes", ui + "Intro = true\n[\"MainMenu\".UI]\n",
			"[\"MainMenu\".UI] is written a second time (first on line 1); write the table once, with every switch under it (line 3, column 1)" },
		{ "a header inside a string before the first", "s = '''\n[MainMenu]\n'''\n[MainMenu]\nEnable = true\n[MainMenu]\n",
			"[MainMenu] is written a second time (first on line 4); write the table once, with every switch under it (line 6, column 1)" },
		{ "a switch written twice", ui + "Intro = true\nIntro = false\n",
			"Intro is written a second time (first on line 2); write it once, with the value you mean (line 3, column 1)" },
		{ "a comment as INI files write it", "; my settings\n" + ui + "Intro = true\n", "';'" + noComment + " (line 1, column 1)" },
		{ "a comment as C writes it", ui + "Intro = true // keep\n", "'//'" + noComment + " (line 2, column 14)" },
		{ "a colon for the equals sign", ui + "Intro: true\n", "Intro is followed by ':'; write '=' between a key and its value (line 2, column 6)" },
		{ "a no-break space after the key", ui + "Intro\u00A0= true\n",
			"Intro is followed by U+00A0, a letter that does not show; retype the key (line 2, column 6)" },
		{ "a direction mark after the key", ui + "Intro\u2066 = true\n",
			"Intro is followed by U+2066, a letter that does not show; retype the key (line 2, column 6)" },
		{ "a multi-line string never closed before a word", ui + "Motd = \"\"\"\nIntro = yes\n", neverClosed + " (line 2, column 8)" },
		{ "a multi-line string never closed before a number", ui + "Motd = \"\"\"\nIntro = 1\n", neverClosed + " (line 2, column 8)" },
		{ "a multi-line string never closed before an escape", ui + "Motd = \"\"\"\nIntro = \\q\n", neverClosed + " (line 2, column 8)" },
		{ "a key of 1000 letters set twice", longKey + " = 1\n" + longKey + " = 1\n",
			std::string(64, 'k') + "... is written a second time (first on line 1); write it once, with the value you mean (line 2, column 1)" },
		{ "a list of tables of 1000 letters written as a table", "[[" + longKey + "]]\n[" + longKey + "]\n",
			"Error while parsing table header: cannot redefine existing array '" },
	};
	for (const auto& c : cases) {
		SCOPED_TRACE(c.what);
		const auto run = standin::Run({ .defaultSettings = "[MainMenu.UI]\nGameLogo = true\n", .customSettings = c.custom, .readLog = true,
			.folder = fmt::format("SettingsWrittenWrong-{}", &c - cases) });
		const auto errors = faults::ErrorLines(run);
		ASSERT_EQ(errors.size(), 1u) << run.logText;
		const std::string start = "failed to load custom config: quiet-lobby-kit_custom.toml: ";
		if (c.reason.ends_with("'")) {
			// The library's words, cut before the place, which still ends the line.
			EXPECT_TRUE(errors[0].starts_with(start + c.reason + "kkk")) << errors[0];
			EXPECT_TRUE(errors[0].ends_with("kkk... (line 2, column 1)")) << errors[0];
		} else {
			EXPECT_EQ(errors[0], start + c.reason);
		}
		EXPECT_EQ(run.LogMessages('W'), std::vector<std::string>{}) << run.logText;
		faults::ExpectKept(run, { .gameLogo = true });
		for (std::size_t start = 0; start < run.logText.size();) {
			const auto end = run.logText.find("\r\n", start);
			const auto length = (end == std::string::npos ? run.logText.size() : end + 2) - start;
			EXPECT_LE(length, 512u) << run.logText.substr(start, length);
			start += length;
		}
	}
}
