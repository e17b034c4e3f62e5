#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "CleanupChecks.h"
#include "SettingsTexts.h"
#include "StandinDriver.h"

// The summary that `make run` and tools/run-standin show a player: for each
// element the result in the stand-in game and the settings entry that decided
// it. The plugin decides for real; the stand-in works out the reason on its own
// and says so when the two part ways, which no row here may show.
namespace
{
	// Each label must be spelled as the summary prints it, because `ElementLines` finds an
	// element's line by this text.
	const char* const kLabels[] = {
		"Delay before you may skip", "Intro sequence", "Message of the day", "Studio logo (Bethesda)", "Game logo (Starfield)",
	};
	// Runs parallel to `kLabels`: entry i is the settings key that decides the element with label
	// i, so a new element needs an entry at the same position in both.
	const char* const kKeys[] = {
		"MainMenu.UI.Delay", "MainMenu.UI.Intro", "MainMenu.UI.Motd", "MainMenu.UI.BethLogo", "MainMenu.UI.GameLogo",
	};
	constexpr const char* kCustom = "quiet-lobby-kit_custom.toml";
	constexpr const char* kDefault = "quiet-lobby-kit.toml";

	// One element's expected outcome. `why` holds only the reason itself; the "summary:     why: "
	// in front of it is added where the lines are compared.
	struct Verdict
	{
		const char* result;  // "removed" or "kept"
		std::string why;
	};

	// For the five element switches only: an unset `MainMenu.Enable` reads "unset means on", so
	// its lines are written out by hand.
	std::string Unset(const char* key)
	{
		return std::string(key) + " is set in neither file; unset means removed";
	}
	// The value tells whether the element stays, so true goes with `Kept` and false with
	// `Removed`.
	std::string In(const char* key, bool value, const char* file)
	{
		return std::string(key) + " = " + (value ? "true" : "false") + " in " + file;
	}
	Verdict Removed(std::string why)
	{
		return { "removed", std::move(why) };
	}
	Verdict Kept(std::string why)
	{
		return { "kept", std::move(why) };
	}

	// Delay, Intro, Motd, BethLogo, GameLogo.
	using Verdicts = std::vector<Verdict>;

	// The verdicts when neither file sets a usable switch, also when the plugin is on only because
	// a text in the custom file hid the default's `Enable = false`.
	Verdicts AllUnset()
	{
		Verdicts verdicts;
		for (const char* key : kKeys) {
			verdicts.push_back(Removed(Unset(key)));
		}
		return verdicts;
	}

	// One row of the table. `std::nullopt` stands for a file that is not there, which differs from
	// a file that is there but sets no switch: the summary says "none" for the first and "read,
	// but it sets neither" for the second.
	struct SummaryCase
	{
		const char* label;
		std::optional<std::string> defaults;
		std::optional<std::string> custom;
		// Each entry is the beginning of a printed line, so a row may leave off a long ending.
		// Their order is not checked.
		std::vector<std::string> header;  // lines expected before the elements
		Verdicts verdicts;
	};

	// The result word of an element's line and the why line under it.
	std::optional<std::pair<std::string, std::string>> ElementLines(const standin::RunResult& run, const std::string& label)
	{
		const std::string prefix = "summary: " + label + " ";
		// Stops one short of the end, since a match needs the following line as its reason.
		for (std::size_t i = 0; i + 1 < run.lines.size(); ++i) {
			if (!run.lines[i].starts_with(prefix)) {
				continue;
			}
			const std::string rest = run.lines[i].substr(prefix.size());
			// The prefix takes one blank of the padding and this skips the rest. For "summary:
			// Studio logo (Bethesda)     removed  before: ..." four blanks remain, so start is 4,
			// end is 11 and the result is "removed".
			const std::size_t start = rest.find_first_not_of(' ');
			const std::size_t end = rest.find(' ', start);
			return std::pair{ rest.substr(start, end - start), run.lines[i + 1] };
		}
		return std::nullopt;
	}
}

TEST(RunSummary, NamesTheEntryThatDecidedEachElement)
{
	const std::string ui = "[MainMenu.UI]\n";
	const std::string on = "summary: Plugin: on; MainMenu.Enable is set in neither file; unset means on";
	const std::string filesNone = std::string("summary: Settings: ") + kCustom + " (yours, asked first): none";

	// Ends in a colon and a blank so that a row can append the reason the file was refused.
	const std::string notRead = std::string("summary: Settings: ") + kCustom + " (yours, asked first): not read, so none of it counts: ";
	// Shared by the rows whose custom file contributes nothing while the default file sets
	// `BethLogo = true`.
	const Verdicts onlyBethLogo = { Removed(Unset(kKeys[0])), Removed(Unset(kKeys[1])), Removed(Unset(kKeys[2])),
		Kept(In(kKeys[3], true, kDefault)), Removed(Unset(kKeys[4])) };

	Verdicts fromCustomAndDefault;
	for (const char* key : kKeys) {
		fromCustomAndDefault.push_back(Removed(In(key, false, kDefault)));
	}
	// Index 1 is the intro, the one switch the custom file of that row sets; the other four keep
	// the default file's false.
	fromCustomAndDefault[1] = Kept(In(kKeys[1], true, kCustom));

	const std::vector<SummaryCase> cases = {
		{ "no settings files", std::nullopt, std::nullopt,
			{ filesNone, std::string("summary: Settings: ") + kDefault + " (the default): none", on }, AllUnset() },
		{ "your file keeps the intro, the shipped file removes the rest", cleanup::ShippedSettings(), ui + "Intro = true\n",
			{ std::string("summary: Settings: ") + kCustom + " (yours, asked first): read",
				std::string("summary: Plugin: on; MainMenu.Enable = true in ") + kDefault },
			fromCustomAndDefault },
		{ "a number hides the default's true; a lower-case key is another key",
			ui + "Delay = true\nMotd = true\n", ui + "Delay = 1\nintro = true\n", { on },
			{ Removed(std::string(kKeys[0]) + " in " + kCustom +
					  " is the number 1, not true or false, so it counts as unset: removed (the default file's true is not looked at)"),
				Removed(Unset(kKeys[1])), Kept(In(kKeys[2], true, kDefault)), Removed(Unset(kKeys[3])), Removed(Unset(kKeys[4])) } },
		{ "a text is not a switch either", std::nullopt, ui + "GameLogo = \"true\"\n", { on },
			{ Removed(Unset(kKeys[0])), Removed(Unset(kKeys[1])), Removed(Unset(kKeys[2])), Removed(Unset(kKeys[3])),
				Removed(std::string(kKeys[4]) + " in " + kCustom +
						" is the text \"true\", not true or false, so it counts as unset: removed") } },
		{ "your broken file counts for nothing, the default still does", ui + "BethLogo = true\n", ui + "Intro = true\nDelay = \n",
			{ notRead + "Delay is set to nothing; a switch takes true or false, in lower case without quotes (line 3, column 9)" }, onlyBethLogo },
		// In the words of the plugin's log, not the TOML library's.
		{ "your file saved as UTF-16 without a mark", ui + "BethLogo = true\n", settings_text::Utf16WithoutMark("[MainMenu.UI]\r\nIntro = true\r\n"),
			{ notRead + "the file is saved as UTF-16; save it as UTF-8" }, onlyBethLogo },
		{ "your file nested thousands of levels deep", ui + "BethLogo = true\n", settings_text::Nested(8000, false),
			{ notRead + "keys nested deeper than 64 levels (line 1, column 129)" }, onlyBethLogo },
		{ "a value where your file needs a table leaves the key to the default", ui + "GameLogo = true\n", "[MainMenu]\nUI = 5\n",
			{ on },
			{ Removed(Unset(kKeys[0])), Removed(Unset(kKeys[1])), Removed(Unset(kKeys[2])), Removed(Unset(kKeys[3])),
				Kept(In(kKeys[4], true, kDefault)) } },
		// A file that sets no switch is not called read, whatever it holds.
		{ "your switches at the top of the file", ui + "BethLogo = true\n", "Intro = true\n",
			{ std::string("summary: Settings: ") + kCustom + " (yours, asked first): read, but it sets neither Enable in [MainMenu] nor any "
				"of the five switches in [MainMenu.UI], so none of it counts (the plugin's log names any likely mistake in it)" },
			onlyBethLogo },
		{ "your table in lower case", ui + "BethLogo = true\n", "[mainmenu.ui]\nIntro = true\n",
			{ std::string("summary: Settings: ") + kCustom +
				" (yours, asked first): read, but it sets neither Enable in [MainMenu] nor any of the five switches in [MainMenu.UI]" },
			onlyBethLogo },
		{ "a default file of comments", "# nothing here\n", ui + "BethLogo = true\n",
			{ std::string("summary: Settings: ") + kDefault +
					" (the default): read, but it sets neither Enable in [MainMenu] nor any of the five switches in [MainMenu.UI]",
				std::string("summary: Settings: ") + kCustom + " (yours, asked first): read" },
			{ Removed(Unset(kKeys[0])), Removed(Unset(kKeys[1])), Removed(Unset(kKeys[2])), Kept(In(kKeys[3], true, kCustom)),
				Removed(Unset(kKeys[4])) } },
		{ "a dotted key at the top of your file", std::nullopt, "MainMenu.UI.Delay = true\n", { on },
			{ Kept(In(kKeys[0], true, kCustom)), Removed(Unset(kKeys[1])), Removed(Unset(kKeys[2])), Removed(Unset(kKeys[3])),
				Removed(Unset(kKeys[4])) } },
		{ "the master switch off in the default file", "[MainMenu]\nEnable = false\n", std::nullopt,
			{ std::string("summary: Plugin: off; MainMenu.Enable = false in ") + kDefault },
			Verdicts(5, Kept("the plugin is off, so it changes nothing")) },
		{ "a text in your file does not turn it off", "[MainMenu]\nEnable = false\n", "[MainMenu]\nEnable = \"false\"\n",
			{ std::string("summary: Plugin: on; MainMenu.Enable in ") + kCustom +
				" is the text \"false\", not true or false, so it counts as unset: on (the default file's false is not looked at)" },
			AllUnset() },
	};

	for (const auto& c : cases) {
		SCOPED_TRACE(c.label);
		std::vector<std::string> args{ "--summary" };
		const auto run = standin::Run({ .args = args, .defaultSettings = c.defaults, .customSettings = c.custom });
		// A failed ASSERT leaves the whole test, so the rows after it are not run.
		ASSERT_TRUE(cleanup::RanCleanly(run));
		for (const auto& line : c.header) {
			bool found = false;
			for (const auto& printed : run.lines) {
				found = found || printed.starts_with(line);
			}
			EXPECT_TRUE(found) << "no line starting " << line << "\n" << run.Describe();
		}
		// Reads `c.verdicts[i]` for every label, so each row must supply five verdicts.
		for (std::size_t i = 0; i < std::size(kLabels); ++i) {
			SCOPED_TRACE(kLabels[i]);
			const auto lines = ElementLines(run, kLabels[i]);
			ASSERT_TRUE(lines) << run.Describe();
			EXPECT_EQ(lines->first, c.verdicts[i].result);
			// Compared as a whole line, unlike the headers, so extra text after the reason fails
			// too.
			EXPECT_EQ(lines->second, "summary:     why: " + c.verdicts[i].why);
		}
		EXPECT_EQ(run.Count("summary:     but by the settings"), 0u) << run.Describe();
	}
}

// What the game had before and has after is the game's own record, as the
// stand-in's report gives it.
TEST(RunSummary, ShowsTheGameBeforeAndAfter)
{
	// Two switches are true and three are unset, so one run shows both kept and removed elements.
	const auto run = standin::Run({ .args = { "--summary" }, .customSettings = "[MainMenu.UI]\nIntro = true\nGameLogo = true\n" });
	ASSERT_TRUE(cleanup::RanCleanly(run));
	// The blanks are part of the expected text: labels are padded to 27 columns and the result
	// word to 9, which lines up the "before:" column.
	EXPECT_TRUE(standin::HasLines(run, {
		"summary: Delay before you may skip  removed  before: 5000 ms; after: 0 ms",
		R"(summary: Intro sequence             kept     before: "Intro.bk2", preloaded; after: "Intro.bk2", preloaded)",
		"summary: Message of the day         removed  before: on; after: off",
		"summary: Studio logo (Bethesda)     removed  before: BethesdaLogo_mc shown; after: gone",
		"summary: Game logo (Starfield)      kept     before: GameLogo_mc shown; after: still shown",
	})) << run.Describe();
}

// When the run does not do what the settings say, the summary says so rather
// than explain it away: here the stand-in shows no main menu, so the logos stay.
TEST(RunSummary, SaysWhenTheGameDisagreesWithTheSettings)
{
	const auto run = standin::Run({ .args = { "--summary", "--no-menus" } });
	ASSERT_TRUE(cleanup::RanCleanly(run));
	EXPECT_EQ(run.Count("summary:     but by the settings it should be removed: the plugin did not follow them in this run"), 2u)
		<< run.Describe();
	// The shorter text also matches the lines counted above, so the same total of 2 shows that no
	// disagreement was printed in other words, such as for an element that should have been kept.
	EXPECT_EQ(run.Count("summary:     but by the settings"), 2u);
}
