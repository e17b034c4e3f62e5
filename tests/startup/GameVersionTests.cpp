#include <regex>
#include <string>

#include <gtest/gtest.h>

#include "StandinDriver.h"

// A game executable whose version resource the plugin cannot use: a copy of the
// stand-in with bytes of its resource rewritten, so the plugin must refuse to go on
// and say which file and which text it could not read.
TEST(GameVersion, UnusableProductVersionEndsTheGameNamingWhatFailed)
{
	struct Case
	{
		const char* name;
		const char* from;
		const char* to;
		const char* message;
	};
	const Case cases[] = {
		{ "malformed", "1.7.36.0", "x.7.36.0", R"(the product version "x\.7\.36\.0" of .*standin-game\.exe is not a version number)" },
		{ "other-table", "040904B0", "040904E4", R"(.*standin-game\.exe has no product version for language 0409, code page 04B0)" },
	};
	for (const auto& c : cases) {
		SCOPED_TRACE(c.name);
		const auto image = standin::PatchedStandinImage(c.from, c.to);
		ASSERT_TRUE(image) << "the stand-in's resource no longer holds " << c.from;
		const auto run = standin::Run({ .args = { "--no-messages", "--no-menus" }, .installGame = true, .gameImage = image });
		EXPECT_EQ(run.exitCode, 1u) << run.Describe();
		const auto box = run.Box();
		ASSERT_TRUE(box) << run.Describe();
		EXPECT_EQ(box->first, "quiet-lobby-kit.dll");
		const std::regex expected(std::string(R"(SFSE/API/API\.cpp\(\d+\): failed to read the game's executable: )") + c.message +
			R"(\n\nVerify the game's files \(Steam: Properties, Installed Files, Verify integrity of game files\), then start the game through sfse_loader\.exe\.)");
		EXPECT_TRUE(std::regex_match(box->second, expected)) << box->second;
		EXPECT_FALSE(run.Has("plugin: load-returned true"));
		EXPECT_EQ(run.Count("host: register"), 0u);
	}
}
