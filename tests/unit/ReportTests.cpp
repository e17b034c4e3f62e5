#include <string>

#include <gtest/gtest.h>

#include "TestSupport.h"
#include "SFSE/ReportFatal.h"
#include "SFSE/ReportText.h"
#include "SFSE/SourcePath.h"

TEST(Report, SourcePathIsCutAfterTheLeftmostIncludeOrSrcFolder)
{
	struct Case
	{
		const char* file;
		const char* shown;
	};
	const Case cases[] = {
		{ "src/REL/ID/IDDatabase.cpp", "REL/ID/IDDatabase.cpp" },
		{ "include/REL/ID/Stream.h", "REL/ID/Stream.h" },
		{ "/work/tree/src/main/main.cpp", "main/main.cpp" },
		{ "C:\\work\\tree\\src\\SFSE\\API\\API.cpp", "SFSE/API/API.cpp" },
		{ "/a/include/b/src/c.cpp", "b/src/c.cpp" },
		{ "/a/src/b/src/c.cpp", "b/src/c.cpp" },
		{ "/a/Src/b.cpp", "/a/Src/b.cpp" },
		{ "/a/source/srcs/b.cpp", "/a/source/srcs/b.cpp" },
		{ "/a/./b//src/../src/c.cpp", "c.cpp" },
		{ "x/../src/./y.cpp", "y.cpp" },
		{ "srcfile.cpp", "srcfile.cpp" },
	};
	for (const auto& c : cases) {
		SCOPED_TRACE(c.file);
		EXPECT_EQ(SFSE::detail::TrimSourcePath(c.file), c.shown);
	}
}

TEST(Report, WithoutEndingTheProcessItOnlyLogsTheMessageAtCritical)
{
	test_support::RecordedLog log;
	EXPECT_TRUE(SFSE::ReportError("something went wrong", false));
	ASSERT_EQ(log.lines().size(), 1u);
	EXPECT_EQ(log.lines()[0], "C something went wrong");
}

TEST(Report, BoxShowsTheAdviceUnderTheMessageAndHoldsLongLinesToTheLimit)
{
	// The box's limits as the player meets them, spelled here rather than taken
	// from the code, so that a changed limit fails this test.
	constexpr std::size_t box_line_limit = 260;
	constexpr std::size_t box_message_lines = 16;
	const std::string ellipsis = "\xE2\x80\xA6";
	// A path of the given length in characters: a start, a middle of x, a file name.
	const auto path = [](std::size_t length, const std::string& middleLetter = "x") {
		const std::string start = "C:\\Games\\";
		const std::string end = "\\Data\\SFSE\\Plugins\\versionlib-1-7-36-0.bin";
		std::string text = start;
		for (std::size_t i = start.size() + end.size(); i < length; ++i) {
			text += middleLetter;
		}
		return text + end;
	};
	const auto lines = [](std::size_t count) {
		std::string text;
		for (std::size_t i = 1; i <= count; ++i) {
			text += (i == 1 ? "" : "\n") + std::to_string(i);
		}
		return text;
	};
	const auto cut = [&](const std::string& whole, std::size_t headBytes, std::size_t tailBytes) {
		return whole.substr(0, headBytes) + ellipsis + whole.substr(whole.size() - tailBytes);
	};
	const std::string tail = "\\Data\\SFSE\\Plugins\\versionlib-1-7-36-0.bin";

	struct Case
	{
		const char* what;
		std::string message;
		std::string advice;
		std::string shown;  // after "REL/ID/IDDatabase.cpp(94): "
	};
	// A path of letters of one width, over the limit: its first 100 characters and
	// its last 159, in bytes, around the ellipsis.
	const auto cutInLetters = [&](const char* what, const std::string& letter) {
		const auto whole = path(box_line_limit + 40, letter);
		return Case{ what, whole, "", cut(whole, 9 + 91 * letter.size(), (box_line_limit - 101 - tail.size()) * letter.size() + tail.size()) };
	};
	const Case cases[] = {
		{ "a message and its advice", "Failed to find address library file: \n" + path(60), "Install it.",
			"Failed to find address library file: \n" + path(60) + "\n\nInstall it." },
		{ "no advice: the message alone", "interface is null", "", "interface is null" },
		{ "a path of the limit's length, whole", path(box_line_limit), "Do this.", path(box_line_limit) + "\n\nDo this." },
		{ "one character longer: its start and its file name around an ellipsis", path(box_line_limit + 1), "",
			cut(path(box_line_limit + 1), 100, box_line_limit - 101) },
		{ "a path of 32767 characters", "Failed to find address library file: \n" + path(32767), "Install it.",
			"Failed to find address library file: \n" + cut(path(32767), 100, box_line_limit - 101) + "\n\nInstall it." },
		// Letters of two, three and four bytes: counted and cut by letters, never
		// inside one; a four-byte letter (the emoji of a user name or folder) must
		// not pass for a letter and its last byte.
		cutInLetters("Cyrillic letters", "\xD0\x98"),
		cutInLetters("Chinese letters", "\xE4\xB8\xAD"),
		cutInLetters("emoji (U+1F600), four bytes each", "\xF0\x9F\x98\x80"),
		{ "lines up to the limit, all shown", lines(box_message_lines), "Do this.", lines(box_message_lines) + "\n\nDo this." },
		{ "one line more: the last shown is an ellipsis", lines(box_message_lines + 1), "Do this.",
			lines(box_message_lines - 1) + "\n" + ellipsis + "\n\nDo this." },
		{ "an empty message keeps the advice", "", "Do this.", "\n\nDo this." },
	};
	for (const auto& c : cases) {
		SCOPED_TRACE(c.what);
		EXPECT_EQ(SFSE::detail::BoxText("REL/ID/IDDatabase.cpp", 94, c.message, c.advice), "REL/ID/IDDatabase.cpp(94): " + c.shown);
	}
}
