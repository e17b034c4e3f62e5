#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "CleanupChecks.h"
#include "StandinDriver.h"

using cleanup::Edit;

namespace
{
	// Single letters keep an outcome readable as a row. The order is delay, intro preload, intro
	// sequence text, message of the day, so { E, K, K, E } keeps both intro settings and edits the
	// other two.
	constexpr Edit E = Edit::edited;
	constexpr Edit K = Edit::kept;
	constexpr Edit A = Edit::absent;

	// These lists name the clips that go, not those that stay: a row that keeps the game logo
	// expects onlyBeth.
	const std::vector<std::string> none{};
	const std::vector<std::string> onlyBeth{ "BethesdaLogo_mc" };
	const std::vector<std::string> onlyGame{ "GameLogo_mc" };

	// One run and its expected result. A nullopt file is one the run does not have, which differs
	// from a file that is there but sets nothing.
	struct SwitchCase
	{
		const char* label;
		std::optional<std::string> defaults;
		std::optional<std::string> custom;
		cleanup::SettingsOutcome settings;
		std::vector<std::string> removed;
	};

	// The ASSERT returns from this helper only, so the first run that is not clean ends the
	// remaining rows, while a failed EXPECT lets them go on. The trace label tells which row
	// failed.
	void RunSwitchCases(const std::vector<SwitchCase>& cases)
	{
		for (const auto& c : cases) {
			SCOPED_TRACE(c.label);
			const auto run = standin::Run({ .defaultSettings = c.defaults, .customSettings = c.custom });
			ASSERT_TRUE(cleanup::RanCleanly(run));
			cleanup::ExpectSettings(run, c.settings);
			// No clip to remove is held to the stricter check: the plugin must not call into the
			// movie at all.
			if (c.removed.empty()) {
				cleanup::ExpectNoMovieCalls(run);
			} else {
				cleanup::ExpectClipsRemoved(run, c.removed);
			}
		}
	}
}

// The last row shows that the two files merge key by key. The custom file sets only Motd, so Delay
// and GameLogo stay true from the default file: the delay is kept and only the Bethesda logo goes.
TEST(CleanupSwitches, EachElementGoesUnlessItsSwitchIsTrue)
{
	const std::string ui = "[MainMenu.UI]\n";
	RunSwitchCases({
		{ "no settings files", std::nullopt, std::nullopt, cleanup::all_edited, cleanup::both_logos },
		{ "the shipped default file", cleanup::ShippedSettings(), std::nullopt, cleanup::all_edited, cleanup::both_logos },
		{ "Delay kept", std::nullopt, ui + "Delay = true\n", { K, E, E, E }, cleanup::both_logos },
		{ "Intro kept", std::nullopt, ui + "Intro = true\n", { E, K, K, E }, cleanup::both_logos },
		{ "Motd kept", std::nullopt, ui + "Motd = true\n", { E, E, E, K }, cleanup::both_logos },
		{ "BethLogo kept", std::nullopt, ui + "BethLogo = true\n", cleanup::all_edited, onlyGame },
		{ "GameLogo kept", std::nullopt, ui + "GameLogo = true\n", cleanup::all_edited, onlyBeth },
		{ "both logos kept", std::nullopt, ui + "BethLogo = true\nGameLogo = true\n", cleanup::all_edited, none },
		{ "every switch true", std::nullopt,
			ui + "BethLogo = true\nGameLogo = true\nIntro = true\nMotd = true\nDelay = true\n", cleanup::all_kept, none },
		{ "every switch false", ui + "BethLogo = true\nGameLogo = true\nIntro = true\nMotd = true\nDelay = true\n",
			ui + "BethLogo = false\nGameLogo = false\nIntro = false\nMotd = false\nDelay = false\n", cleanup::all_edited,
			cleanup::both_logos },
		{ "the default file keeps what the custom file leaves out", ui + "Delay = true\nGameLogo = true\n",
			ui + "Motd = false\n", { K, E, E, E }, onlyBeth },
	});
}

// A value of another type counts as not true, yet it still hides the default: Delay = 1 over Delay
// = true ends as edited. A custom file that does not parse is dropped whole, so the valid Delay
// line ahead of the broken Motd line has no effect, while Intro from the default file still holds.
TEST(CleanupSwitches, OnlyTheBooleanTrueKeepsAnElement)
{
	const std::string ui = "[MainMenu.UI]\n";
	RunSwitchCases({
		{ "Intro as the integer 1", std::nullopt, ui + "Intro = 1\n", cleanup::all_edited, cleanup::both_logos },
		{ "Intro as the string true", std::nullopt, ui + "Intro = \"true\"\n", cleanup::all_edited, cleanup::both_logos },
		{ "Delay as a float and Motd as a table", std::nullopt, ui + "Delay = 1.0\n[MainMenu.UI.Motd]\nOn = true\n",
			cleanup::all_edited, cleanup::both_logos },
		{ "BethLogo as an array", std::nullopt, ui + "BethLogo = [true]\n", cleanup::all_edited, cleanup::both_logos },
		{ "a custom integer hides the default true", ui + "Delay = true\n", ui + "Delay = 1\n", cleanup::all_edited,
			cleanup::both_logos },
		{ "keys in other case", std::nullopt, "[mainmenu.ui]\ndelay = true\n[MainMenu.ui]\nIntro = true\n",
			cleanup::all_edited, cleanup::both_logos },
		{ "a dotted key at the top level", std::nullopt, "MainMenu.UI.Delay = true\nMainMenu.UI.GameLogo = true\n",
			{ K, E, E, E }, onlyBeth },
		{ "a broken custom file counts for nothing", ui + "Intro = true\n", ui + "Delay = true\nMotd = \n",
			{ E, K, K, E }, cleanup::both_logos },
	});
}

TEST(CleanupSwitches, MasterSwitchOffChangesNothing)
{
	// Delay = false alone would ask for an edit, so all_kept here can only come from the master
	// switch.
	const auto run = standin::Run({ .defaultSettings = "[MainMenu]\nEnable = false\n[MainMenu.UI]\nDelay = false\n" });
	ASSERT_TRUE(cleanup::RanCleanly(run));
	EXPECT_EQ(run.Count("host: register-listener"), 0u);
	EXPECT_EQ(run.Count("host: add-menu-callback"), 0u);
	cleanup::ExpectSettings(run, cleanup::all_kept);
	cleanup::ExpectNoMovieCalls(run);
}

TEST(CleanupSettings, EditsFollowWhatTheStoreHolds)
{
	struct Case
	{
		const char* label;
		std::vector<std::string> args;
		cleanup::SettingsOutcome settings;
	};
	// Each omitted setting must come out absent while the others are still edited, so one missing
	// name may not stop the rest.
	const Case cases[] = {
		{ "no intro sequence text", { "--omit-setting", "sIntroSequence:General" }, { E, E, A, E } },
		{ "no intro preload", { "--omit-setting", "bPreloadIntroSequence:General" }, { E, A, E, E } },
		{ "only the intro settings",
			{ "--omit-setting", "uMainMenuDelayBeforeAllowSkip:General", "--omit-setting", "bEnableMessageOfTheDay:General" },
			{ A, E, E, A } },
		{ "an empty list", { "--empty-store" }, { A, A, A, A } },
		// A game without a store yet: nothing to edit, and the main menu is still
		// handled.
		{ "a null store pointer", { "--null-store" }, cleanup::all_kept },
	};
	for (const auto& c : cases) {
		SCOPED_TRACE(c.label);
		const auto run = standin::Run({ .args = c.args });
		ASSERT_TRUE(cleanup::RanCleanly(run));
		// The listener has to finish even when it finds nothing to edit, as with the null store.
		EXPECT_TRUE(run.Has("host: listener-done type=0 listener=1")) << run.Describe();
		cleanup::ExpectSettings(run, c.settings);
		cleanup::ExpectClipsRemoved(run, cleanup::both_logos);
	}
}

TEST(CleanupSettings, OnlyMessagesOfType0Edit)
{
	struct Case
	{
		const char* label;
		std::vector<std::string> args;
		cleanup::SettingsOutcome settings;
		// Counts finished type 0 messages only. It tells two messages from one, which the settings
		// cannot: both end as all_edited.
		std::size_t deliveries;
	};
	const Case cases[] = {
		{ "two messages of type 0", { "--message", "0", "--message", "0" }, cleanup::all_edited, 2 },
		{ "other types only", { "--message", "1", "--message", "2", "--message", "8" }, cleanup::all_kept, 0 },
		{ "no message", { "--no-messages" }, cleanup::all_kept, 0 },
	};
	for (const auto& c : cases) {
		SCOPED_TRACE(c.label);
		const auto run = standin::Run({ .args = c.args });
		ASSERT_TRUE(cleanup::RanCleanly(run));
		EXPECT_EQ(run.Count("host: listener-done type=0 "), c.deliveries) << run.Describe();
		EXPECT_EQ(run.Count("host: listener-threw"), 0u) << run.Describe();
		cleanup::ExpectSettings(run, c.settings);
		// The logos do not wait for the post-load message.
		cleanup::ExpectClipsRemoved(run, cleanup::both_logos);
	}
}

TEST(CleanupSettings, EverySecondPostLoadMessageEditsAgain)
{
	// The stand-in puts the settings back before each message, so what each
	// message's line shows is that message's own edits.
	const auto run = standin::Run({ .args = { "--message", "0", "--message", "0", "--restore-settings", "--no-menus" } });
	ASSERT_TRUE(cleanup::RanCleanly(run));
	const auto after = run.All("report: settings-after-message type=0");
	// Guards the indexing of after[0] and after[1] below.
	ASSERT_EQ(after.size(), 2u) << run.Describe();
	for (const auto& line : after) {
		SCOPED_TRACE(line.line);
		// Shows the width of each write. Only the low four bytes of the delay and the low byte of
		// each switch are zero; a wider write of zero would have cleared the bytes above them too.
		EXPECT_EQ(line.Get("uMainMenuDelayBeforeAllowSkip:General"), "0xa5a5a5a500000000");
		EXPECT_EQ(line.Get("bPreloadIntroSequence:General"), "0x5a5a5a5a5a5a5a00");
		EXPECT_EQ(line.Get("bEnableMessageOfTheDay:General"), "0x5a5a5a5a5a5a5a00");
	}
	// Each message stores a new empty text of its own; the one before is left to the game.
	const auto first = after[0].Get("sIntroSequence:General");
	const auto second = after[1].Get("sIntroSequence:General");
	EXPECT_NE(first, second);
	const auto intro = run.Setting("sIntroSequence:General");
	ASSERT_TRUE(intro);
	// The first message must already have replaced the original text, not just the second.
	EXPECT_NE(first, intro->Get("bytes-before"));
	EXPECT_EQ(intro->Get("after"), "");
	// The replaced text must still read as it did, so an edit that wrote into the old characters
	// instead of storing a new text would fail here.
	EXPECT_EQ(intro->Get("old-text"), "intact");
}
