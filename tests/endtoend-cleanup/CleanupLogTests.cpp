#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "CleanupChecks.h"
#include "ReleaseVersion.h"
#include "StandinDriver.h"

// What a player reads in the log after a start: which elements the plugin took
// away, which it kept and which the game did not have, each with the switch that
// decided it; or that the plugin is off and which file said so. The lines come
// from the real DLL in the stand-in game, read from the real log file.
namespace
{
	// The log's info lines after the first one, which names the plugin.
	std::vector<std::string> OutcomeLines(const standin::RunResult& run)
	{
		auto lines = run.LogMessages('I');
		// Erasing the first element of an empty list is undefined, so a log without info lines
		// gives an empty result. The line dropped here is checked by the test itself.
		if (!lines.empty()) {
			lines.erase(lines.begin());
		}
		return lines;
	}

	// This name has to stay above the constants made with it: objects at namespace scope in one
	// file are set up in the order they are defined, and a later one would still be unbuilt when
	// they use it.
	const std::string kDefaults = "quiet-lobby-kit.toml";
	const std::string kCustom = "quiet-lobby-kit_custom.toml";

	// Gives the reason the way the log words it: "Delay", false and kDefaults make "Delay = false
	// in quiet-lobby-kit.toml". The value is the switch's own, where true keeps the element and
	// false removes it.
	std::string Because(const char* key, bool value, const std::string& file)
	{
		return std::string(key) + " = " + (value ? "true" : "false") + " in " + file;
	}

	// Every switch false in the shipped default file, as after a fresh install.
	const std::string kAllRemovedByDefaults =
		"game settings: removed the delay before skipping (" + Because("Delay", false, kDefaults) + "), the intro (" +
		Because("Intro", false, kDefaults) + ") and the message of the day (" + Because("Motd", false, kDefaults) + ")";
	const std::string kBothLogosRemovedByDefaults = "main menu: removed the studio logo (" + Because("BethLogo", false, kDefaults) +
		") and the game logo (" + Because("GameLogo", false, kDefaults) + ")";
	// What a later opening of the main menu finds once the first has taken both clips off: they
	// are reported as not there, not as removed again.
	const std::string kBothLogosGone =
		"main menu: could not remove the studio logo (the menu has no BethesdaLogo_mc) and the game logo (the menu has no GameLogo_mc)";
}

TEST(CleanupLog, SaysWhatWasRemovedAndKeptAndWhy)
{
	// Read once for all rows. The expected lines count on every switch being false in this file,
	// so a changed default shows up here as a failure.
	const auto shipped = cleanup::ShippedSettings();
	struct Case
	{
		const char* what;
		std::vector<std::string> args;
		// No value means that there is no such file, and the log then says "is set in neither
		// file".
		std::optional<std::string> defaults;
		// The custom file is asked first, switch by switch. With Intro = true and BethLogo = true
		// in it, those two are kept, while Delay and GameLogo, which it does not name, take their
		// false from the default file.
		std::optional<std::string> custom;
		// Game settings come before the main menu, as the plugin handles them at the post-load
		// message and the menu later. Within a line the order is removed, kept, could not remove,
		// with "; " between the groups.
		std::vector<std::string> lines;
	};
	// An element goes unless a switch says true, so Motd = 1 removes it and the log names the odd
	// value. The intro rests on two settings: with one missing it was not removed "in full", with
	// both missing each is named. A custom file that cannot be parsed loses all its lines, even a
	// good Intro = true. In the row with four menu names, "mainmenu" counts as the main menu: the
	// first opening logs the removal, the second the missing clips, and the third, with the same
	// outcome, nothing.
	const std::vector<Case> cases = {
		{ "a fresh install", {}, shipped, std::nullopt, { kAllRemovedByDefaults, kBothLogosRemovedByDefaults } },
		{ "no settings files at all", {}, std::nullopt, std::nullopt,
			{ "game settings: removed the delay before skipping (Delay is set in neither file), the intro (Intro is set in neither file) "
			  "and the message of the day (Motd is set in neither file)",
				"main menu: removed the studio logo (BethLogo is set in neither file) and the game logo (GameLogo is set in neither file)" } },
		{ "kept by the custom file, and a number that counts as not set", {}, shipped,
			"[MainMenu.UI]\nIntro = true\nMotd = 1\nBethLogo = true\n",
			{ "game settings: removed the delay before skipping (" + Because("Delay", false, kDefaults) +
				  ") and the message of the day (Motd in quiet-lobby-kit_custom.toml is a number, not true or false); kept the intro (" +
				  Because("Intro", true, kCustom) + ")",
				"main menu: removed the game logo (" + Because("GameLogo", false, kDefaults) + "); kept the studio logo (" +
					Because("BethLogo", true, kCustom) + ")" } },
		{ "everything kept", {}, "[MainMenu.UI]\nDelay = true\nIntro = true\nMotd = true\n",
			"MainMenu.UI.BethLogo = true\nMainMenu.UI.GameLogo = true\n",
			{ "game settings: kept the delay before skipping (" + Because("Delay", true, kDefaults) + "), the intro (" +
				  Because("Intro", true, kDefaults) + ") and the message of the day (" + Because("Motd", true, kDefaults) + ")",
				"main menu: kept the studio logo (" + Because("BethLogo", true, kCustom) + ") and the game logo (" +
					Because("GameLogo", true, kCustom) + ")" } },
		{ "a custom file that does not load counts for nothing", {}, shipped, "[MainMenu.UI\nIntro = true\n",
			{ kAllRemovedByDefaults, kBothLogosRemovedByDefaults } },
		{ "off in the custom file", {}, shipped, "[MainMenu]\nEnable = false\n",
			{ "the plugin is off (Enable = false in quiet-lobby-kit_custom.toml): it removes nothing" } },
		{ "off in the default file", {}, "MainMenu.Enable = false\n", "[MainMenu.UI]\nIntro = true\n",
			{ "the plugin is off (Enable = false in quiet-lobby-kit.toml): it removes nothing" } },
		{ "the intro's text setting missing", { "--omit-setting", "sIntroSequence:General" }, shipped, std::nullopt,
			{ "game settings: removed the delay before skipping (" + Because("Delay", false, kDefaults) + ") and the message of the day (" +
				  Because("Motd", false, kDefaults) + "); could not remove the intro in full (the game has no sIntroSequence:General)",
				kBothLogosRemovedByDefaults } },
		{ "the delay and both intro settings missing",
			{ "--omit-setting", "uMainMenuDelayBeforeAllowSkip:General", "--omit-setting", "bPreloadIntroSequence:General",
				"--omit-setting", "sIntroSequence:General" },
			shipped, std::nullopt,
			{ "game settings: removed the message of the day (" + Because("Motd", false, kDefaults) +
				  "); could not remove the delay before skipping (the game has no uMainMenuDelayBeforeAllowSkip:General) and the intro "
				  "(the game has no bPreloadIntroSequence:General, the game has no sIntroSequence:General)",
				kBothLogosRemovedByDefaults } },
		{ "no settings store yet", { "--null-store" }, shipped, std::nullopt,
			{ "game settings: none edited, the game has no settings store yet", kBothLogosRemovedByDefaults } },
		{ "a clip the menu does not have", { "--missing-clip", "GameLogo_mc" }, shipped, std::nullopt,
			{ kAllRemovedByDefaults, "main menu: removed the studio logo (" + Because("BethLogo", false, kDefaults) +
										 "); could not remove the game logo (the menu has no GameLogo_mc)" } },
		{ "a clip the game will not remove", { "--refuse-remove", "BethesdaLogo_mc" }, shipped, std::nullopt,
			{ kAllRemovedByDefaults, "main menu: removed the game logo (" + Because("GameLogo", false, kDefaults) +
										 "); could not remove the studio logo (the game's removeChild refused BethesdaLogo_mc)" } },
		{ "a menu without its root object", { "--null-root-access" }, shipped, std::nullopt,
			{ kAllRemovedByDefaults,
				"main menu: could not remove the studio logo (the menu has no root object) and the game logo (the menu has no root object)" } },
		// The same outcome again is not logged again; a new one is.
		{ "the main menu three times, another menu between", { "--menu-name", "MainMenu", "--menu-name", "PauseMenu", "--menu-name",
			"mainmenu", "--menu-name", "MainMenu" },
			shipped, std::nullopt, { kAllRemovedByDefaults, kBothLogosRemovedByDefaults, kBothLogosGone } },
		{ "two post-load messages", { "--message", "0", "--message", "0" }, shipped, std::nullopt,
			{ kAllRemovedByDefaults, kBothLogosRemovedByDefaults } },
		{ "only other messages and menus", { "--message", "1", "--message", "2", "--menu-name", "PauseMenu", "--menu-null" }, shipped,
			std::nullopt, {} },
	};
	for (const auto& c : cases) {
		SCOPED_TRACE(c.what);
		// The log is read only on request; without readLog there would be none to compare.
		const auto run = standin::Run({ .args = c.args, .defaultSettings = c.defaults, .customSettings = c.custom, .readLog = true });
		// Even the rows where something is missing or refused have to end well and without a box.
		// A failure here ends the whole test, so the rows after it do not run.
		ASSERT_TRUE(cleanup::RanCleanly(run));
		// The log is optional and is dereferenced from here on.
		ASSERT_TRUE(run.log.has_value()) << run.Describe();
		EXPECT_EQ(run.log->front().message, "quiet-lobby-kit v" QLK_VERSION_TEXT);
		// The lists must be equal as a whole. For the row with only other messages and menus that
		// means no info line after the first, so the plugin stays silent when it had nothing to
		// do.
		EXPECT_EQ(OutcomeLines(run), c.lines) << run.logText;
	}
}
