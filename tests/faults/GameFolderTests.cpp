// A game installed in folders named as players name them: the plugin does its
// whole job in each, and a message that names a file there (the address library,
// the game's executable) gives its path letter for letter, in UTF-8 in the log
// and in UTF-16 in the box.

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <windows.h>

#include "FaultRuns.h"
#include "TestSupport.h"

namespace
{
	using faults::Place;

	void ExpectGameExecutableRefused(const standin::RunResult& run, const std::string& message)
	{
		EXPECT_EQ(run.exitCode, 1u) << run.Describe();
		const auto box = run.Box();
		ASSERT_TRUE(box) << run.Describe();
		EXPECT_EQ(box->first, "quiet-lobby-kit.dll");
		const std::string where = "SFSE/API/API.cpp(";
		const auto end = box->second.find("): ");
		ASSERT_TRUE(box->second.starts_with(where) && end != std::string::npos) << box->second;
		EXPECT_EQ(box->second.substr(end + 3), test_support::AsTheBoxShowsIt(message) + "\n\n" + std::string(faults::kVerifyGameFiles));
		ASSERT_TRUE(run.log) << run.Describe();
		EXPECT_NE(run.logText.find("] [C] " + message + "\r\n"), std::string::npos) << run.logText;
		EXPECT_TRUE(standin::LacksPrefixes(run, { "host: register", "game: ", "standin: done" }));
	}
}

TEST(GameFolders, AnyLettersWorkAndMessagesNameTheExactPath)
{
	struct Folder
	{
		const char* what;
		const wchar_t* name;
		bool ansiHoldsIt;  // the ANSI code page has every letter of the name
		bool steam;
	};
	const Folder folders[] = {
		{ "plain letters", L"Games", true, false },
		{ "accented Latin, which the ANSI code page holds but not as UTF-8", L"Jeux vid\u00E9o", true, false },
		{ "accented Latin (Steam)", L"Jeux vid\u00E9o", true, true },
		{ "Cyrillic", L"\u0418\u0433\u0440\u044B", false, false },
		{ "CJK (Steam)", L"\u6E38\u620F", false, true },
		{ "a letter that the ANSI code page swaps for a look-alike", L"Gry Micha\u0142a", false, false },
		{ "a character beyond the Basic Multilingual Plane", L"\U0001F3AE Spiele", false, false },
		{ "a character beyond the Basic Multilingual Plane (Steam)", L"\U0001F3AE Spiele", false, true },
	};
	const auto good = faults::GoodLibrary();
	const auto noVersion = standin::PatchedStandinImage("040904B0", "040904E4");
	ASSERT_TRUE(noVersion) << "the stand-in's resource no longer holds 040904B0";

	for (const auto& f : folders) {
		SCOPED_TRACE(f.what);
		// A row that claims letters outside the ANSI code page must have them here.
		ASSERT_EQ(faults::HasAnsiForm(f.name), f.ansiHoldsIt) << "ANSI code page " << ::GetACP();
		const auto folder = faults::Utf8(std::wstring(L"GameFolders\\") + f.name);

		faults::ExpectWorked(faults::Run({ .library = good, .steam = f.steam, .folder = folder, .installGame = true }));
		// The player's own settings file in that folder is found and read.
		faults::ExpectKept(faults::Run({ .library = good, .steam = f.steam, .customSettings = "[MainMenu.UI]\nIntro = true\nBethLogo = true\n",
							   .folder = folder, .installGame = true }),
			{ .intro = true, .bethesdaLogo = true });

		auto run = faults::Run({ .library = std::nullopt, .steam = f.steam, .folder = folder, .installGame = true });
		faults::ExpectFatal(run, Place::database, faults::FileNotFound(faults::LibraryPath(run, f.steam)), faults::InstallLibrary(f.steam));

		run = faults::Run({ .library = faults::Bytes(good.begin(), good.end() - 1), .steam = f.steam, .folder = folder, .installGame = true });
		faults::ExpectFatal(run, Place::database, faults::LocateFailed(faults::LibraryPath(run, f.steam), f.steam),
			faults::DamagedLibrary(f.steam));

		run = faults::Run({ .library = good, .steam = f.steam, .args = { "--no-messages", "--no-menus" }, .folder = folder,
			.installGame = true, .gameImage = noVersion });
		ExpectGameExecutableRefused(run, fmt::format("failed to read the game's executable: {} has no product version for "
													 "language 0409, code page 04B0",
											 faults::Utf8(run.folder / L"standin-game.exe")));
	}
}

// A game folder deep enough that the path the plugin names is longer than a box
// can show on one screen: the box keeps the path's first 100 letters and its last
// 159, file name and all, around an ellipsis, and the log keeps the whole path.
// Four-byte letters where the box cuts must stay whole: a letter cut in two turns
// into a replacement sign or an encoding error in the box.
TEST(GameFolders, ALongPathIsShortenedInTheBoxAndWholeInTheLog)
{
	// Byte offsets of the letters of a UTF-8 text.
	const auto starts = [](std::string_view text) {
		std::vector<std::size_t> at;
		for (std::size_t i = 0; i < text.size(); ++i) {
			if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) {
				at.push_back(i);
			}
		}
		return at;
	};
	const std::string fileName = "\\Data\\SFSE\\Plugins\\versionlib-1-7-36-0-1.bin";
	const std::string ellipsis = "\xE2\x80\xA6";
	const std::string emoji = faults::Utf8(L"\U0001F3AE");
	const std::string prefix = "Failed to find address library file: \n";
	// On the Wine prefix's own drive, so that the lengths below hold wherever the
	// tree is cloned: below the runs folder they would follow the clone's folder.
	const std::string base = "C:\\GameFolders\\";
	const std::size_t runs = base.size();
	using test_support::Repeat;

	struct Folder
	{
		const char* what;
		std::string name;
	};
	const Folder folders[] = {
		// 230 letters: within what Windows starts a program in, with the game's own
		// files inside it, while the address library's path is longer than a box line.
		{ "230 plain letters", base + Repeat("e", 230 - runs) },
		// 217 letters, so that the path is just over a box line and the letters on
		// both sides of both cuts, after the 100th letter and before the last 159,
		// are emoji.
		{ "emoji where the box cuts", base + Repeat("e", 98 - runs) + Repeat(emoji, 7) + Repeat("e", 217 - 98 - 7) },
	};
	for (const auto& f : folders) {
		SCOPED_TRACE(f.what);
		const auto run = faults::Run({ .library = std::nullopt, .folder = f.name, .installGame = true });
		const std::string path = faults::LibraryPath(run, false);
		const auto letters = starts(path);
		ASSERT_GT(letters.size(), 260u) << path;
		ASSERT_EQ(run.exitCode, 1u) << run.Describe();
		const auto box = run.Box();
		ASSERT_TRUE(box) << run.Describe();
		const auto at = box->second.find("): " + prefix);
		ASSERT_NE(at, std::string::npos) << box->second;
		const std::string shown = box->second.substr(at + 3 + prefix.size());
		const std::string advice = "\n\n" + faults::InstallLibrary(false);
		ASSERT_TRUE(shown.ends_with(advice)) << shown;
		EXPECT_EQ(shown.substr(0, shown.size() - advice.size()),
			path.substr(0, letters[100]) + ellipsis + path.substr(letters[letters.size() - 159]));
		EXPECT_TRUE(path.ends_with(fileName)) << path;

		ASSERT_TRUE(run.log) << run.Describe();
		EXPECT_NE(run.logText.find("] [C] " + faults::FileNotFound(path) + "\r\n"), std::string::npos) << run.logText;
	}
}
