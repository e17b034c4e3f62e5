// A game installed in folders named as players name them: the plugin does its
// whole job in each, and a message that names a file there (the address library,
// the game's executable) gives its path letter for letter, in UTF-8 in the log
// and in UTF-16 in the box.

#include <string>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <windows.h>

#include "FaultRuns.h"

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
		EXPECT_EQ(box->second.substr(end + 3), message);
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
		faults::ExpectFatal(run, Place::database, faults::FileNotFound(faults::LibraryPath(run, f.steam)));

		run = faults::Run({ .library = faults::Bytes(good.begin(), good.end() - 1), .steam = f.steam, .folder = folder, .installGame = true });
		faults::ExpectFatal(run, Place::database, faults::LocateFailed(faults::LibraryPath(run, f.steam), f.steam));

		run = faults::Run({ .library = good, .steam = f.steam, .args = { "--no-messages", "--no-menus" }, .folder = folder,
			.installGame = true, .gameImage = noVersion });
		ExpectGameExecutableRefused(run, fmt::format("failed to read the game's executable: {} has no product version for "
													 "language 0409, code page 04B0",
											 faults::Utf8(run.folder / L"standin-game.exe")));
	}
}
