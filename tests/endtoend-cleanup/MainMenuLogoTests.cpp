#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "CleanupChecks.h"
#include "ReleaseVersion.h"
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

	// The start-up line and the post-load edits' line, and nothing from the menu.
	testing::AssertionResult OnlyStartAndSettingsLogged(const standin::RunResult& run)
	{
		if (!run.log) {
			return testing::AssertionFailure() << "no log";
		}
		if (run.log->size() != 2 || (*run.log)[0].message != "quiet-lobby-kit v" QLK_VERSION_TEXT ||
			!(*run.log)[1].message.starts_with("game settings: removed ")) {
			return testing::AssertionFailure() << "the log holds more or other lines";
		}
		return testing::AssertionSuccess();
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

// Whatever a movie function raises (the game's C++ exception, an access
// violation, or a C++ exception of the plugin's own runtime) is the game's: the
// exception reaches the game as it was raised, the clip the plugin holds is given
// back once at most, and the plugin neither logs it nor shows a box. Caught, the
// game carries on, the clip was given back exactly once while the game unwound
// the plugin's frames, and the next main menu is handled anew; uncaught, the
// process ends as the game's unhandled exceptions end it.
TEST(CleanupMainMenu, WhatAGameFunctionRaisesTravelsOnWithTheClipGivenBackOnce)
{
	struct Function
	{
		const char* name;  // as --throw-in takes it
		const char* raiser;  // as the stand-in names it in its messages
		// Over two deliveries of the main menu, caught each time:
		std::size_t reads;
		std::size_t releaseCalls;
		std::vector<std::string> removed;
		// Uncaught: whether the clip is given back on the way in, before anything
		// raises (the release that fails is the one call of it).
		bool releasedBeforeTheRaise;
	};
	const Function functions[] = {
		// The game fills the value before it fails: the plugin holds a reference.
		{ "readmember", "ReadMember", 2, 2, {}, false },
		{ "callmethod", "CallMethod", 2, 2, {}, false },
		// A failed release is not repeated. The second time the studio logo is gone,
		// so the game logo is the one fetched, removed and released.
		{ "release", "ReleaseValue", 3, 2, cleanup::both_logos, true },
	};
	struct Kind
	{
		const char* name;  // as --raise takes it
		const char* caughtAs;  // how the game's handler saw it, "{}" for the raiser
		// Uncaught, the system ends the process with the exception's code; our
		// runtime's own ends it through std::terminate, which names it.
		std::uint32_t uncaughtExit;
		const char* uncaughtMessage;
		// Whether a frame still takes the uncaught exception, so that the frames
		// below it are unwound before the process ends. None takes the game's: the
		// first pass finds no handler and ends in the unhandled-exception filter,
		// and whether a second pass then unwinds the stack before the process ends
		// is the system's choice, not a promise (Wine 8 makes one, Wine 10 does
		// not; Windows' depends on how its error reporting is set). Our runtime's
		// own is taken by the noexcept frame around the callback, which unwinds
		// down to itself before it calls std::terminate.
		bool uncaughtUnwinds;
	};
	const Kind kinds[] = {
		{ "msvc", "host: menu-caught index={} callback=1 code=0xe06d7363 record=original", 0xE06D7363, nullptr, false },
		{ "access", "host: menu-caught index={} callback=1 code=0xc0000005 record=original", 0xC0000005, nullptr, false },
		{ "cxx", "host: menu-threw index={} callback=1 what=\"stand-in {} failed on request\"", 3,
			"what():  stand-in {} failed on request", true },
	};
	for (const auto& function : functions) {
		for (const auto& kind : kinds) {
			for (const bool caught : { true, false }) {
				const std::string row = std::string(function.name) + " raises " + kind.name + (caught ? ", caught" : ", not caught");
				SCOPED_TRACE(row);
				std::vector<std::string> args = { "--throw-in", function.name, "--raise", kind.name };
				if (caught) {
					args.insert(args.end(), { "--menu-catch", "seh", "--menu-name", "MainMenu", "--menu-name", "MainMenu" });
				} else {
					args.insert(args.end(), { "--menu-catch", "none" });
				}
				const auto run = standin::Run({ .args = args, .defaultSettings = cleanup::ShippedSettings(), .readLog = true });

				// Never the plugin's failure: no box, no log line, no exit code of its own;
				// and no line that tells of a main menu the game's exception cut short.
				EXPECT_FALSE(run.Box().has_value()) << run.Describe();
				EXPECT_TRUE(OnlyStartAndSettingsLogged(run)) << run.Describe();
				const auto releases = run.GameCalls("ReleaseValue");
				if (caught) {
					EXPECT_TRUE(cleanup::RanCleanly(run));
					for (const std::string index : { "1", "2" }) {
						const std::string seen = fmt::format(fmt::runtime(kind.caughtAs), index, function.raiser);
						EXPECT_TRUE(run.Has(seen)) << seen << "\n" << run.Describe();
					}
					EXPECT_EQ(run.Count("host: menu-done"), 0u) << run.Describe();
					EXPECT_EQ(run.GameCalls("ReadMember").size(), function.reads) << run.Describe();
					EXPECT_EQ(releases.size(), function.releaseCalls) << run.Describe();
					EXPECT_EQ(run.ChildrenAfter().size(), run.ChildrenBefore().size() - function.removed.size()) << run.Describe();
					for (const auto& release : run.All("report: release ")) {
						EXPECT_EQ(release.Get("released"), release.Get("fetched-managed")) << release.line;
					}
					cleanup::ExpectSettings(run, cleanup::all_edited);
				} else {
					EXPECT_EQ(run.exitCode, kind.uncaughtExit) << run.Describe();
					EXPECT_FALSE(run.Completed()) << run.Describe();
					if (kind.uncaughtMessage != nullptr) {
						const std::string end = fmt::format(fmt::runtime(kind.uncaughtMessage), function.raiser);
						EXPECT_NE(run.err.find("terminate called after throwing an instance of 'std::runtime_error'"), std::string::npos)
							<< run.Describe();
						EXPECT_NE(run.err.find(end), std::string::npos) << end << "\n" << run.Describe();
					}
					// The exception ended the callback: the game logo was never fetched.
					EXPECT_EQ(run.GameCalls("ReadMember").size(), 1u) << run.Describe();
					// Given back once when that happens before the raise or the stack is
					// unwound before the process ends; never twice.
					if (function.releasedBeforeTheRaise || kind.uncaughtUnwinds) {
						EXPECT_EQ(releases.size(), 1u) << run.Describe();
					} else {
						EXPECT_LE(releases.size(), 1u) << run.Describe();
					}
					for (const auto& release : releases) {
						EXPECT_EQ(release.Get("value"), "BethesdaLogo_mc") << release.line;
					}
				}
			}
		}
	}
}

// The game runs the plugin's menu callback again from inside removeChild, and a
// game function fails inside that inner call; a frame of the game between the two
// takes the exception. The inner clip is given back on the way, once; the clip of
// the outer call, which removeChild still uses, stays as it is until the plugin
// releases it after removeChild returns, once.
TEST(CleanupMainMenu, AnExceptionTheGameTakesInsideRemoveChildGivesBackOnlyTheInnerClip)
{
	struct Function
	{
		const char* name;    // as --throw-in takes it
		const char* raiser;  // as the stand-in names it in its messages
	};
	const Function functions[] = {
		{ "readmember", "ReadMember" },
		{ "callmethod", "CallMethod" },
	};
	struct Kind
	{
		const char* name;      // as --raise takes it
		const char* caughtAs;  // how the game's handler inside removeChild saw it, "{}" for the raiser
	};
	const Kind kinds[] = {
		{ "msvc", "host: menu-caught reentry=1 callback=1 code=0xe06d7363 record=original" },
		{ "access", "host: menu-caught reentry=1 callback=1 code=0xc0000005 record=original" },
		{ "cxx", "host: menu-threw reentry=1 callback=1 what=\"stand-in {} failed on request\"" },
	};
	const std::string studioRelease = R"(game: ReleaseValue access=root value="BethesdaLogo_mc" data=match type=0x4a)";
	for (const auto& function : functions) {
		for (const auto& kind : kinds) {
			SCOPED_TRACE(std::string(function.name) + " raises " + kind.name + " in the inner call");
			const auto run = standin::Run({ .args = { "--reenter-from-removechild", "--throw-in", function.name, "--raise", kind.name },
				.defaultSettings = cleanup::ShippedSettings(),
				.readLog = true });
			ASSERT_TRUE(cleanup::RanCleanly(run));
			// The game's exception is not the plugin's failure: nothing of it in the log.
			ASSERT_TRUE(run.log.has_value()) << run.Describe();
			for (const auto& line : *run.log) {
				EXPECT_EQ(line.level, 'I') << line.message;
			}
			EXPECT_TRUE(run.Has("host: menu-done index=1 callback=1")) << run.Describe();

			// The inner clip goes back before the game takes the exception; the outer
			// one is intact when removeChild looks at it again, and goes back after it.
			const std::string caught = fmt::format(fmt::runtime(kind.caughtAs), function.raiser);
			EXPECT_TRUE(standin::HasLinesInOrder(run, {
				studioRelease,
				caught,
				R"(game: removeChild-resumed arg0="BethesdaLogo_mc" arg0-type=0x4a value=intact released=0)",
				R"(game: CallMethod access=root data=root result=null method="removeChild" argc=1 arg0="BethesdaLogo_mc" arg0-type=0x4a display=1 -> true removed="BethesdaLogo_mc")",
				studioRelease,
			}));
			// Each value released once: the outer and the inner studio logo, then the game logo.
			EXPECT_TRUE(standin::HasLines(run, {
				R"(report: value fetch=1 child="BethesdaLogo_mc" released=1)",
				R"(report: value fetch=2 child="BethesdaLogo_mc" released=1)",
				R"(report: value fetch=3 child="GameLogo_mc" released=1)",
			}));
			EXPECT_EQ(run.Count("report: value "), 3u) << run.Describe();
			EXPECT_EQ(run.GameCalls("ReleaseValue").size(), 3u) << run.Describe();
			auto withoutLogos = run.ChildrenBefore();
			std::erase(withoutLogos, "BethesdaLogo_mc");
			std::erase(withoutLogos, "GameLogo_mc");
			EXPECT_EQ(run.ChildrenAfter(), withoutLogos);
			cleanup::ExpectSettings(run, cleanup::all_edited);
		}
	}
}

// A game that fails before it fills the value leaves nothing to give back.
TEST(CleanupMainMenu, AValueTheGameNeverFilledIsNotReleased)
{
	const auto run = standin::Run({ .args = { "--throw-in", "readmember", "--raise", "msvc", "--missing-clip", "BethesdaLogo_mc",
										"--menu-catch", "seh" } });
	ASSERT_TRUE(cleanup::RanCleanly(run));
	EXPECT_TRUE(run.Has("host: menu-caught index=1 callback=1 code=0xe06d7363 record=original")) << run.Describe();
	EXPECT_EQ(run.GameCalls("ReadMember").size(), 1u) << run.Describe();
	EXPECT_EQ(run.GameCalls("ReleaseValue").size(), 0u) << run.Describe();
}

// A release that fails while the first exception is on its way gives nothing
// back twice and does not end the game.
TEST(CleanupMainMenu, AReleaseThatFailsDuringTheUnwindIsNotRepeated)
{
	for (const char* kind : { "msvc", "access", "cxx" }) {
		SCOPED_TRACE(kind);
		const auto run = standin::Run({ .args = { "--throw-in", "callmethod", "--throw-in", "release", "--raise", kind,
											"--menu-catch", "seh", "--menu-name", "MainMenu", "--menu-name", "MainMenu" },
			.defaultSettings = cleanup::ShippedSettings(),
			.readLog = true });
		ASSERT_TRUE(cleanup::RanCleanly(run));
		EXPECT_EQ(run.Count("host: menu-caught") + run.Count("host: menu-threw"), 2u) << run.Describe();
		EXPECT_EQ(run.GameCalls("ReleaseValue").size(), 2u) << run.Describe();
		const auto released = run.Releases("BethesdaLogo_mc");
		ASSERT_TRUE(released.has_value()) << run.Describe();
		EXPECT_EQ(released->Get("fetched-managed"), "2") << released->line;
		EXPECT_EQ(released->Get("released"), "2") << released->line;
		EXPECT_TRUE(OnlyStartAndSettingsLogged(run)) << run.Describe();
	}
	// Of the plugin's own runtime, the first exception is the one the game sees.
	const auto first = standin::Run({ .args = { "--throw-in", "callmethod", "--throw-in", "release", "--menu-catch", "seh" } });
	EXPECT_TRUE(first.Has(R"(host: menu-threw index=1 callback=1 what="stand-in CallMethod failed on request")")) << first.Describe();
}
