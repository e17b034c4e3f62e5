#include <filesystem>
#include <regex>
#include <string>

#include <gtest/gtest.h>

#include "StandinDriver.h"

// A game executable whose version resource the plugin cannot use: a copy of the
// stand-in with bytes of its resource rewritten, so the plugin must refuse to go on
// and say which file and which text it could not read.
namespace
{
	std::string Utf16(std::string_view text)
	{
		std::string bytes;
		for (const char c : text) {
			bytes.push_back(c);
			bytes.push_back('\0');
		}
		return bytes;
	}

	std::filesystem::path PatchedGame(const std::string& name, std::string_view from, std::string_view to)
	{
		auto bytes = standin::ReadFile(standin::StandinExe());
		EXPECT_TRUE(bytes);
		const auto needle = Utf16(from);
		std::size_t replaced = 0;
		for (auto at = bytes->find(needle); at != std::string::npos; at = bytes->find(needle, at + needle.size())) {
			bytes->replace(at, needle.size(), Utf16(to));
			++replaced;
		}
		EXPECT_GT(replaced, 0u) << "the stand-in's resource no longer holds " << from;
		const auto folder = standin::RunsFolder() / name;
		std::filesystem::create_directories(folder);
		const auto game = folder / "standin-game.exe";
		standin::WriteFile(game, *bytes);
		return game;
	}
}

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
		const auto game = PatchedGame(std::string("GameVersion-") + c.name, c.from, c.to);
		const auto run = standin::RunProgram(game,
			{ "--plugin", standin::PluginDll().string(), "--no-messages", "--no-menus" }, game.parent_path());
		EXPECT_EQ(run.exitCode, 1u) << run.Describe();
		const auto box = run.Box();
		ASSERT_TRUE(box) << run.Describe();
		EXPECT_EQ(box->first, "quiet-lobby-kit.dll");
		const std::regex expected(std::string(R"(SFSE/API/API\.cpp\(\d+\): failed to read the game's executable: )") + c.message);
		EXPECT_TRUE(std::regex_match(box->second, expected)) << box->second;
		EXPECT_FALSE(run.Has("plugin: load-returned true"));
		EXPECT_EQ(run.Count("host: register"), 0u);
	}
}
