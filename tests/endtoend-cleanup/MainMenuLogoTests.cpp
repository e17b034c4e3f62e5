#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "CleanupChecks.h"
#include "StandinDriver.h"

namespace
{
	std::size_t CallsFor(const standin::RunResult& run, const char* function, const char* key, const std::string& value)
	{
		std::size_t count = 0;
		for (const auto& call : run.GameCalls(function)) {
			count += call.Get(key) == value ? 1 : 0;
		}
		return count;
	}
}

TEST(CleanupMainMenu, OnlyTheMainMenuInAnyCaseLosesItsLogos)
{
	struct Case
	{
		const char* label;
		std::vector<std::string> args;
		bool mainMenu;
	};
	const Case cases[] = {
		{ "MainMenu", { "--menu-name", "MainMenu" }, true },
		{ "all lower case", { "--menu-name", "mainmenu" }, true },
		{ "mixed case", { "--menu-name", "MAINmENU" }, true },
		{ "no proxy in front", { "--menu-name", "MainMenu", "--menu-proxies", "0" }, true },
		{ "two proxies in front", { "--menu-name", "MainMenu", "--menu-proxies", "2" }, true },
		{ "one character more", { "--menu-name", "MainMenuX" }, false },
		{ "its first four characters", { "--menu-name", "Main" }, false },
		{ "one character less", { "--menu-name", "MainMen" }, false },
		{ "same length, other name", { "--menu-name", "MainMenv" }, false },
		{ "another menu", { "--menu-name", "PauseMenu" }, false },
		{ "an empty name", { "--menu-name", "" }, false },
		{ "no name", { "--menu-unnamed" }, false },
		{ "a name proxy without link", { "--menu-broken-proxy" }, false },
		{ "a null menu", { "--menu-null" }, false },
	};
	for (const auto& c : cases) {
		SCOPED_TRACE(c.label);
		const auto run = standin::Run({ .args = c.args });
		ASSERT_TRUE(cleanup::RanCleanly(run));
		EXPECT_TRUE(run.Has("host: menu-done index=1 callback=1")) << run.Describe();
		if (c.mainMenu) {
			cleanup::ExpectClipsRemoved(run, cleanup::both_logos);
		} else {
			cleanup::ExpectNoMovieCalls(run);
		}
		// The menu record and its name entries are the game's: read, never written.
		if (!run.Has("host: menu index=1 kind=null callbacks=1")) {
			EXPECT_TRUE(run.Has("report: menu index=1 record=intact")) << run.Describe();
		}
	}
}

TEST(CleanupMainMenu, RootDisplayObjectFlagReachesBothCalls)
{
	struct Case
	{
		const char* typeWord;
		const char* display;
	};
	const Case cases[] = {
		{ "0x0A", "1" }, { "0x1A", "1" }, { "0x4A", "1" }, { "0x8A", "0" }, { "0x0B", "0" }, { "0", "0" },
	};
	for (const auto& c : cases) {
		SCOPED_TRACE(c.typeWord);
		const auto run = standin::Run({ .args = { "--root-type", c.typeWord } });
		ASSERT_TRUE(cleanup::RanCleanly(run));
		cleanup::ExpectClipsRemoved(run, cleanup::both_logos);
		const auto reads = run.GameCalls("ReadMember");
		const auto calls = run.GameCalls("CallMethod");
		ASSERT_EQ(reads.size(), 2u) << run.Describe();
		for (const auto& call : reads) {
			EXPECT_EQ(call.Get("display"), c.display) << call.line;
		}
		for (const auto& call : calls) {
			EXPECT_EQ(call.Get("display"), c.display) << call.line;
		}
	}
}

TEST(CleanupMainMenu, RootWithoutObjectAccessIsLeftAlone)
{
	const auto run = standin::Run({ .args = { "--null-root-access" } });
	ASSERT_TRUE(cleanup::RanCleanly(run));
	cleanup::ExpectNoMovieCalls(run);
	EXPECT_TRUE(run.Has("report: menu index=1 record=intact")) << run.Describe();
}

TEST(CleanupMainMenu, EveryFetchedValueIsGivenBackOnce)
{
	struct Case
	{
		const char* label;
		std::vector<std::string> args;
		std::vector<std::string> removed;
		std::size_t releaseCalls;
	};
	const Case cases[] = {
		{ "both found, managed", {}, cleanup::both_logos, 2 },
		{ "both found, unmanaged", { "--unmanaged" }, cleanup::both_logos, 0 },
		// A miss is no reason to skip the other clip.
		{ "studio logo missing", { "--missing-clip", "BethesdaLogo_mc" }, { "GameLogo_mc" }, 1 },
		{ "game logo missing", { "--missing-clip", "GameLogo_mc" }, { "BethesdaLogo_mc" }, 1 },
		// The game may leave a reference behind even when it reports a miss.
		{ "studio logo missing, miss managed", { "--missing-clip", "BethesdaLogo_mc", "--miss-managed" }, { "GameLogo_mc" }, 2 },
		{ "both missing", { "--missing-clip", "BethesdaLogo_mc", "--missing-clip", "GameLogo_mc" }, {}, 0 },
	};
	for (const auto& c : cases) {
		SCOPED_TRACE(c.label);
		const auto run = standin::Run({ .args = c.args });
		ASSERT_TRUE(cleanup::RanCleanly(run));
		EXPECT_EQ(run.GameCalls("ReadMember").size(), 2u) << run.Describe();
		cleanup::ExpectClipsRemoved(run, c.removed);
		EXPECT_EQ(run.GameCalls("ReleaseValue").size(), c.releaseCalls) << run.Describe();
	}

	const auto ghost = standin::Run({ .args = { "--missing-clip", "BethesdaLogo_mc", "--miss-managed" } });
	const auto released = ghost.Releases("ghost");
	ASSERT_TRUE(released.has_value()) << ghost.Describe();
	EXPECT_EQ(released->Get("released"), "1") << released->line;
	EXPECT_EQ(CallsFor(ghost, "CallMethod", "arg0", "ghost"), 0u) << ghost.Describe();
}

TEST(CleanupMainMenu, EachDeliveryOfTheMainMenuTriesAnew)
{
	const auto run = standin::Run({ .args = { "--menu-name", "MainMenu", "--menu-name", "PauseMenu", "--menu-name", "MainMenu" } });
	ASSERT_TRUE(cleanup::RanCleanly(run));
	// The second time the clips are gone: the game says so, and nothing else is called.
	const auto reads = run.GameCalls("ReadMember");
	ASSERT_EQ(reads.size(), 4u) << run.Describe();
	EXPECT_EQ(reads[2].Get("result"), "missing");
	EXPECT_EQ(reads[3].Get("result"), "missing");
	EXPECT_EQ(run.GameCalls("CallMethod").size(), 2u);
	EXPECT_EQ(run.GameCalls("ReleaseValue").size(), 2u);
	for (const auto* child : { "BethesdaLogo_mc", "GameLogo_mc" }) {
		const auto released = run.Releases(child);
		ASSERT_TRUE(released.has_value()) << run.Describe();
		EXPECT_EQ(released->Get("fetched"), "1");
		EXPECT_EQ(released->Get("released"), "1");
	}
}

TEST(CleanupMainMenu, AGameFunctionThatThrowsCostsOnlyThisMenu)
{
	struct Case
	{
		const char* label;
		std::vector<std::string> args;
		const char* error;  // the exception's text, as the log shows it
		std::size_t releaseCalls;
		std::vector<std::string> removed;
	};
	const Case cases[] = {
		{ "ReadMember", { "--throw-in", "readmember" }, "stand-in ReadMember failed on request", 0, {} },
		// The fetched child is given back before the exception travels on.
		{ "CallMethod", { "--throw-in", "callmethod" }, "stand-in CallMethod failed on request", 1, {} },
		{ "ReleaseValue", { "--throw-in", "release" }, "stand-in ReleaseValue failed on request", 1, { "BethesdaLogo_mc" } },
		// A release that throws while the first exception is on its way does not
		// replace it, nor end the game.
		{ "CallMethod and ReleaseValue", { "--throw-in", "callmethod", "--throw-in", "release" },
			"stand-in CallMethod failed on request", 1, {} },
	};
	for (const auto& c : cases) {
		SCOPED_TRACE(c.label);
		const auto run = standin::Run({ .args = c.args, .defaultSettings = cleanup::ShippedSettings(), .readLog = true });
		ASSERT_TRUE(cleanup::RanCleanly(run));
		// Caught at the callback's edge: the host never sees it, the game goes on.
		EXPECT_TRUE(run.Has("host: menu-done index=1 callback=1")) << run.Describe();
		EXPECT_EQ(run.Count("host: menu-threw"), 0u) << run.Describe();
		// The first failure ends the work on this menu: the game logo is not tried.
		EXPECT_EQ(run.GameCalls("ReadMember").size(), 1u) << run.Describe();
		EXPECT_EQ(run.GameCalls("ReleaseValue").size(), c.releaseCalls) << run.Describe();
		EXPECT_EQ(run.ChildrenAfter().size(), run.ChildrenBefore().size() - c.removed.size()) << run.Describe();
		if (c.releaseCalls > 0) {
			const auto released = run.Releases("BethesdaLogo_mc");
			ASSERT_TRUE(released.has_value()) << run.Describe();
			EXPECT_EQ(released->Get("released"), "1") << released->line;
		}
		ASSERT_TRUE(run.log.has_value()) << run.Describe();
		EXPECT_EQ(run.LogCount('E', std::string("failed to remove the main menu logos: ") + c.error), 1u) << run.Describe();
		EXPECT_EQ(run.log->size(), 2u) << run.Describe();
		// The settings edits ran before and are untouched by it.
		cleanup::ExpectSettings(run, cleanup::all_edited);
	}
}

TEST(CleanupLog, TheCleanupWritesNothingToTheLog)
{
	const auto run = standin::Run({ .args = { "--message", "0", "--message", "0", "--menu-name", "MainMenu", "--menu-name",
										"MainMenu", "--menu-name", "Other", "--missing-clip", "GameLogo_mc" },
		.defaultSettings = cleanup::ShippedSettings(),
		.readLog = true });
	ASSERT_TRUE(cleanup::RanCleanly(run));
	ASSERT_TRUE(run.log.has_value()) << run.Describe();
	ASSERT_EQ(run.log->size(), 1u) << run.Describe();
	EXPECT_EQ(run.log->front().level, 'I');
	EXPECT_EQ(run.log->front().message, "quiet-lobby-kit v0.2.0.0");
}
