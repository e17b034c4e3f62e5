// addrlib.exe from the outside: its output, its messages and its exit code.

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <fmt/ranges.h>
#include <windows.h>

#include "Fixtures.h"
#include "REL/ID/Format.h"
#include "REL/ID/Messages.h"
#include "SFSE/ModuleFileName.h"
#include "StandinDriver.h"

namespace
{
	namespace messages = REL::database::messages;
	using addrlib::Pair;

	struct Outcome
	{
		// The default is a value no expectation here asks for, so an outcome nobody filled in can
		// pass neither for success (0) nor for the tool's own failure (1).
		DWORD exitCode{ 0xFFFFFFFF };
		std::string out;
		std::string err;
	};

	// The tool is looked for beside the running test program, not in the current folder. If the
	// module's name cannot be had, the empty path leaves the bare name "addrlib.exe".
	std::filesystem::path tool_path()
	{
		// The clone's folder may be deeper than MAX_PATH letters.
		return std::filesystem::path(SFSE::detail::ModuleFileName(nullptr).value_or(std::wstring())).parent_path() / "addrlib.exe";
	}

	std::string read_all(const std::filesystem::path& path)
	{
		// Binary mode keeps every byte as it is on disk; in text mode Windows would turn 0D 0A
		// into 0A and the comparison of encoded bytes would be wrong. A file that does not open
		// reads as an empty string.
		std::ifstream in(path, std::ios::binary);
		return { std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>() };
	}

	// Runs the tool with the arguments and the text as its input, through the
	// stand-in driver, so that the run has its deadline and its job.
	Outcome run(const fixture::TempDir& dir, const std::vector<std::string>& args, const std::string& input = {})
	{
		// The file is written even when there is no input, over that of the run before. Runs that
		// share a folder must therefore follow one another.
		const auto inPath = dir.path() / "stdin.txt";
		fixture::write(inPath, std::span(reinterpret_cast<const std::uint8_t*>(input.data()), input.size()));
		const auto result = standin::RunProgram(tool_path(), args, {}, 60000, inPath);
		return { result.exitCode, result.out, result.err };
	}
}

TEST(AddrlibTool, EncodesLooksUpAndDescribesAFile)
{
	fixture::TempDir dir;
	const auto file = (dir.path() / "versionlib-1-7-36-0.bin").string();

	// The pairs are spelled in each way the tool has to read: a comment, a CRLF ending, an empty
	// line, leading blanks, a tab, 0x and 0X, and a decimal offset. 4104 is 0x1008, so ids 2 and
	// 16 share one offset, and 7 after 16 leaves the ids unsorted.
	const auto encoded = run(dir, { "encode", file, "1.7.36.0", "Starfield.exe", "8" },
		"# id offset\n1 0x1000\r\n2 0x1008\n\n  0x10 4104\n7\t0X2000\n");
	// Every later step reads the encoded file, so nothing after a failed encode would mean
	// anything.
	ASSERT_EQ(encoded.exitCode, 0u) << encoded.err;
	const std::vector<Pair> pairs = { { 1, 0x1000 }, { 2, 0x1008 }, { 16, 4104 }, { 7, 0x2000 } };
	const auto written = read_all(file);
	// The tool has to write the same bytes as the library's encoder given the pairs in the order
	// they were typed, not sorted.
	const auto expected = addrlib::encode(REL::Version(1, 7, 36, 0), "Starfield.exe", 8, pairs);
	EXPECT_EQ(std::vector<std::uint8_t>(written.begin(), written.end()), expected);

	struct Case
	{
		std::vector<std::string> args;
		DWORD exitCode;
		std::string out;
	};
	// Answers come in the order asked, with ids in decimal even when asked as 0x7. One absent id
	// makes the exit code 1, yet the ids that were found are still printed; 18446744073709551615
	// is the largest 64-bit number. In the info text 1 to 16 are the smallest and largest id,
	// though 7 comes last, and 4 pairs of 16 bytes make the 64 bytes.
	const Case cases[] = {
		{ { "lookup", file, "1", "16", "0x7" }, 0, "1 0x1000\n16 0x1008\n7 0x2000\n" },
		{ { "lookup", file, "2", "3", "0", "18446744073709551615" }, 1, "2 0x1008\n3 absent\n0 absent\n18446744073709551615 absent\n" },
		{ { "info", file }, 0,
			"format: 2\nversion: 1.7.36.0\nname: Starfield.exe\npointer size: 8\ncount: 4\nids: 1 to 16\nids distinct: yes\nids sorted: no\n"
			"offset table: 4 pairs sorted by id in 64 bytes\n" },
	};
	for (const auto& c : cases) {
		SCOPED_TRACE(fmt::format("{}", fmt::join(c.args, " ")));
		const auto outcome = run(dir, c.args);
		EXPECT_EQ(outcome.exitCode, c.exitCode);
		EXPECT_EQ(outcome.out, c.out);
		EXPECT_EQ(outcome.err, "");
	}

	const auto help = run(dir, { "--help" });
	EXPECT_EQ(help.exitCode, 0u);
	EXPECT_NE(help.out.find("addrlib encode OUT VERSION NAME PTRSIZE < PAIRS"), std::string::npos) << help.out;
}

TEST(AddrlibTool, ABadFileGetsThePluginsMessageAndExitCode1)
{
	fixture::TempDir dir;
	struct Case
	{
		const char* what;
		const char* name;
		fixture::Bytes bytes;
		std::string err;  // empty: the "cannot locate" text for the file
	};
	std::vector<Case> cases;
	cases.push_back({ "unhandled type", "versionlib-1-7-36-0.bin", fixture::file({ .count = 2 }, { 0x11, 0x0A }), std::string(messages::unhandled_type) });
	cases.push_back({ "format 1", "versionlib-1-7-36-0.bin", fixture::header({ .format = 1 }), messages::unsupported_format(1) });
	cases.push_back({ "scaled with pointer size 0", "versionlib-1-7-36-0.bin", fixture::file({ .pointerSize = 0, .count = 1 }, { 0x91 }), std::string(messages::zero_pointer_size) });
	// After the first byte come eight bytes of id, lowest first: the 1 in the fifth of them gives
	// 0x100000000, the first number that needs more than 32 bits.
	cases.push_back({ "an id above 32 bits", "versionlib-1-7-36-0.bin",
		fixture::file({ .count = 1 }, { 0x00, 0, 0, 0, 0, 1, 0, 0, 0, 0x10, 0, 0, 0, 0, 0, 0, 0 }), messages::id_too_large(0x100000000, 0) });
	cases.push_back({ "entries cut, Steam", "versionlib-1-7-36-0.bin", fixture::file({ .count = 3 }, { 0x11 }), "" });
	// The same bytes as the row before. Only the file's name differs, and with it the platform
	// that the message has to give.
	cases.push_back({ "entries cut, Microsoft Store", "versionlib-1-7-36-0-1.bin", fixture::file({ .count = 3 }, { 0x11 }), "" });
	for (const auto& c : cases) {
		SCOPED_TRACE(c.what);
		const auto file = dir.path() / c.name;
		fixture::write(file, c.bytes);
		const auto outcome = run(dir, { "info", file.string() });
		const auto platform = std::string_view(c.name).ends_with("-1.bin") ? "Microsoft Store" : "Steam";
		const auto err = c.err.empty() ? messages::locate_failed(file.string(), REL::Version(1, 7, 36, 0), platform) : c.err;
		EXPECT_EQ(outcome.exitCode, 1u);
		EXPECT_EQ(outcome.out, "");
		// The tool adds one line end to the message and writes nothing else; standard output stays
		// empty, so a script never takes half an answer for a whole one.
		EXPECT_EQ(outcome.err, err + "\n");
	}

	// This name is never written to the folder. A file that is not there has a message of its own,
	// apart from the one for a file that cannot be used.
	const auto missing = (dir.path() / "absent.bin").string();
	const auto outcome = run(dir, { "lookup", missing, "1" });
	EXPECT_EQ(outcome.exitCode, 1u);
	EXPECT_EQ(outcome.err, messages::file_not_found(missing) + "\n");
}

TEST(AddrlibTool, ReadsThePublishedFile)
{
	QLK_PUBLISHED_FILE(path);
	fixture::TempDir dir;
	const auto info = run(dir, { "info", path.string() });
	EXPECT_EQ(info.exitCode, 0u);
	// Ids this dense get a direct index instead of the sorted pairs of the small file above. It
	// has a slot for each id from 0 to the highest, hence 1047856 + 1 slots.
	EXPECT_EQ(info.out,
		"format: 2\nversion: 1.7.36.0\nname: Starfield.exe\npointer size: 8\ncount: 838945\nids: 1 to 1047856\nids distinct: yes\nids sorted: yes\n"
		"offset table: direct index of 1047857 slots in 6711592 bytes\n");

	// The published file's own values, known apart from any reader of ours.
	const std::string expected = "885862 0x5921f58\n57291 0xecf700\n57293 0xecff20\n57289 0xecf300\n1 0x1000\n";
	const auto lookup = run(dir, { "lookup", path.string(), "885862", "57291", "57293", "57289", "1" });
	EXPECT_EQ(lookup.exitCode, 0u);
	EXPECT_EQ(lookup.out, expected);
}
