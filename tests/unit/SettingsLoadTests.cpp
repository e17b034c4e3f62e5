// How a settings file's text is refused before the TOML library builds a table
// from it: too large, saved as UTF-16, or nested so deep that the library's
// recursion over the table would overflow the game's stack. Platform-free: the
// native sanitizer build runs these too.

#include <optional>
#include <random>
#include <string>
#include <string_view>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "SFSE/Log.h"
#include "config/SettingsLoad.h"
#include "config/SettingsScanner.h"

#include "SettingsTexts.h"
#include "TestSupport.h"

namespace
{
	using test_support::Repeat;

	using settings_text::Dotted;
	using settings_text::ListsInLists;

	// The bytes of a literal that holds NULs, without its terminating one.
	template <std::size_t N>
	std::string Bytes(const char (&text)[N])
	{
		return std::string(text, N - 1);
	}

	// What the log line puts before the reason, and the room left for it.
	constexpr std::string_view kLineStart = "failed to load custom config: quiet-lobby-kit_custom.toml: ";
	constexpr std::size_t kRoom = SFSE::log::kLongestMessage - kLineStart.size();

	// The reason ParseSettings gives, as the log shows it, or "loads".
	std::string Outcome(std::string_view text)
	{
		const auto result = ParseSettings(text, "quiet-lobby-kit_custom.toml");
		return result ? "loads" : DescribeLoadFailure(result.error(), kRoom);
	}

	std::string TooDeep(int line, int column)
	{
		return fmt::format("keys nested deeper than 64 levels (line {}, column {})", line, column);
	}
}

// Every way a file nests: dotted keys, table headers, lists of tables, inline
// tables and lists, and each mixed with the others. Sixty-four levels load; the
// first level past them is named where it is written.
TEST(SettingsNesting, SixtyFourLevelsLoadAndTheFirstOnePastIsNamed)
{
	const std::string inlineTables = [] {
		// x, then each "{ a.b.c =" three levels more: 1 + 3 * 21 = 64.
		return "x" + Repeat(" = { a.b.c", 21) + " = 1" + Repeat(" }", 21) + "\n";
	}();
	struct Case
	{
		const char* what;
		std::string text;
		std::string expected;
	};
	const Case cases[] = {
		{ "a dotted key of 64 parts", Dotted(64) + " = 1\n", "loads" },
		{ "a dotted key of 65 parts", Dotted(65) + " = 1\n", TooDeep(1, 129) },
		{ "a dotted key of 8000 parts on one line", Dotted(8000) + " = 1\n", TooDeep(1, 129) },
		{ "blanks around the dots", Dotted(65, "a", " . ") + " = 1\n", TooDeep(1, 64 * 4 + 1) },
		{ "quoted parts", Dotted(65, "\"b\"") + " = 1\n", TooDeep(1, 64 * 4 + 1) },
		{ "dots inside quotes are not levels", "\"" + Dotted(200) + "\".'" + Dotted(200) + "' = 1\n", "loads" },
		{ "an escaped quote does not end a quoted part", "\"\\\"" + Dotted(100) + "\" = 1\n", "loads" },
		{ "a table header of 64 parts", "[" + Dotted(64) + "]\n", "loads" },
		{ "a table header of 65 parts", "# mine\n[" + Dotted(65) + "]\n", TooDeep(2, 130) },
		{ "a key below a header adds up", "[" + Dotted(60) + "]\n" + Dotted(4) + " = 1\n" + Dotted(5) + " = 1\n", TooDeep(3, 9) },
		{ "a header starts again from the top", "[" + Dotted(60) + "]\n[b]\n" + Dotted(60) + " = 1\n", "loads" },
		{ "the table of a list of 63 parts", "[[" + Dotted(63) + "]]\n", "loads" },
		{ "the table of a list of 64 parts is the 65th level", "[[" + Dotted(64) + "]]\n", TooDeep(1, 1) },
		{ "a key in a list's table", "[[" + Dotted(62) + "]]\n" + "k = 1\nk.k = 1\n", TooDeep(3, 3) },
		{ "inline tables with dotted keys in them", inlineTables, "loads" },
		{ "one inline table more", "y" + Repeat(" = { a.b.c", 22) + " = 1" + Repeat(" }", 22) + "\n", TooDeep(1, 1 + 21 * 10 + 5 + 1) },
		{ "inline tables within the library's own limit, each with a dotted key",
			"x" + Repeat(" = { " + Dotted(60), 100) + " = 1" + Repeat(" }", 100) + "\n", TooDeep(1, 1 + 5 + 119 + 5 + 6 + 1) },
		{ "lists in lists", "a = " + std::string(63, '[') + "1" + std::string(63, ']') + "\n", "loads" },
		{ "the value in the 64th list", "a = " + std::string(64, '[') + "1" + std::string(64, ']') + "\n", TooDeep(1, 69) },
		{ "a list's later element", "a = [[1], " + std::string(64, '[') + std::string(64, ']') + "]\n", TooDeep(1, 10 + 63 + 1) },
		{ "lists over lines with comments", "a = [ # [[[[\n  1,\n  [ # [\n  2 ],\n]\nb = 1\n", "loads" },
		{ "inline tables in a list, each on its own line", "a = [\n  { " + Dotted(62) + " = 1 },\n  { " + Dotted(63) + " = 1 },\n]\n",
			TooDeep(3, 5 + 62 * 2) },
		{ "a header below a deep inline table starts from the top", "x = { " + Dotted(63) + " = 1 }\n[" + Dotted(64) + "]\n", "loads" },
		{ "brackets and dots in strings and comments", "a = \"[[[{{{\"\nb = '[[[[.{.{'\n# " + Dotted(100) + " = 1\n", "loads" },
		{ "a deep header inside a multi-line string", "a = \"\"\"\n[" + Dotted(100) + "]\n\\\"\"\" [[\"\"\"\n", "loads" },
		{ "a deep header inside a multi-line literal string", "a = '''\n[" + Dotted(100) + "]\n'''\n", "loads" },
		{ "two quotes before the closing three belong to the string",
			"a = \"\"\"x\"\"\"\"\"\n" + Dotted(65) + " = 1\n", TooDeep(2, 129) },
		{ "a UTF-8 mark is no column", "\xEF\xBB\xBF" + Dotted(65) + " = 1\n", TooDeep(1, 129) },
		{ "columns count letters, not bytes", "\"\xC3\xA9\"." + Dotted(64) + " = 1\n", TooDeep(1, 5 + 63 * 2) },
		{ "lines end with CR LF", "# mine\r\n" + Dotted(65) + " = 1\r\n", TooDeep(2, 129) },
		// A file the library refuses is still counted up to where it stops, since
		// the table it built so far is destroyed as deep as it got.
		{ "a deep key before a syntax error", Dotted(8000) + " = 1\n[broken\n", TooDeep(1, 129) },
		// What ends a string, and what does not, on the line where the deep part is.
		{ "a backslash ends a literal string", "a = ['C:\\', " + std::string(64, '[') + std::string(65, ']') + "\n", TooDeep(1, 13 + 63) },
		{ "four quotes end a multi-line string", "a = [\"\"\"x\"\"\"\", " + std::string(64, '[') + std::string(65, ']') + "\n",
			TooDeep(1, 16 + 63) },
		{ "four quotes end a multi-line literal string", "a = ['''x'''', " + std::string(64, '[') + std::string(65, ']') + "\n",
			TooDeep(1, 16 + 63) },
		{ "five quotes end a multi-line string", "a = [\"\"\"x\"\"\"\"\", " + std::string(64, '[') + std::string(65, ']') + "\n",
			TooDeep(1, 17 + 63) },
		{ "a key after a comma in an inline table is below the inline table", "[x]\ny = { p = 1, " + Dotted(63) + " = 1 }\n",
			TooDeep(2, 14 + 62 * 2) },
		{ "a key after a comma in an inline table in a list", "a = [{ p = 1, " + Dotted(63) + " = 1 }]\n", TooDeep(1, 15 + 62 * 2) },
		// A header's part that names a list of tables stands for the list and its
		// last table: each [[list]] header below in the table of the one before
		// adds two levels.
		{ "32 lists of tables, each in the last table of the one before", ListsInLists(32), "loads" },
		{ "33 lists of tables, each in the last table of the one before", ListsInLists(33), TooDeep(33, 3 + 32 * 2) },
		{ "a table below a list of tables", "[[a]]\n[a." + Dotted(62) + "]\n", "loads" },
		{ "a table one level deeper below a list of tables", "[[a]]\n[a." + Dotted(63) + "]\n", TooDeep(2, 4 + 62 * 2) },
		{ "a list of tables named in quotes and escapes", "[['a']]\n[[\"a\".b]]\n[\"\\u0061\".'b'." + Dotted(61) + "]\n",
			TooDeep(3, 15 + 60 * 2) },
		{ "a table of that name that is no list", "[a]\n[[a.b]]\n[a.b." + Dotted(61) + "]\n", "loads" },
		{ "names count with their case", "[[a]]\n[A." + Dotted(63) + "]\n", "loads" },
		// A list's new table holds none of the lists of tables in the one before.
		{ "a list of tables in an earlier table of the list", "[[a]]\n[[a.b]]\n[[a]]\n[a.b." + Dotted(61) + "]\n", "loads" },
		{ "a list of tables in the last table of the list", "[[a]]\n[[a]]\n[[a.b]]\n[a.b." + Dotted(61) + "]\n", TooDeep(4, 6 + 60 * 2) },
	};
	for (const auto& c : cases) {
		SCOPED_TRACE(c.what);
		EXPECT_EQ(Outcome(c.text), c.expected);
	}
}

namespace
{
	// A way of writing the parts of a key: the parts it takes in turn and what
	// joins them.
	struct PartKind
	{
		const char* what;
		std::vector<std::string> parts;
		std::string dot = ".";
	};

	const std::vector<PartKind>& PartKinds()
	{
		static const std::vector<PartKind> kinds = {
			{ "bare", { "a" } },
			{ "double-quoted", { "\"b\"" } },
			{ "single-quoted", { "'c'" } },
			{ "quoted, with dots inside", { "\"d.d\"", "'e.e'" } },
			{ "empty quoted", { "\"\"", "''" } },
			{ "bare, double- and single-quoted in turn", { "a", "\"b\"", "'c'" } },
			{ "single-quoted, bare and double-quoted in turn, blanks around the dots", { "'c'", "a", "\"b\"" }, " . " },
		};
		return kinds;
	}

	// A key of that many parts of a kind, and the column each part starts at when
	// the key starts at `column`.
	struct WrittenKey
	{
		std::string text;
		std::vector<std::size_t> columns;
	};

	WrittenKey Write(const PartKind& kind, std::size_t parts, std::size_t column, std::string_view first = {})
	{
		WrittenKey key;
		for (std::size_t i = 0; i < parts; ++i) {
			if (i > 0) {
				key.text += kind.dot;
			}
			key.columns.push_back(column + key.text.size());
			key.text += i == 0 && !first.empty() ? std::string(first) : kind.parts[i % kind.parts.size()];
		}
		return key;
	}
}

// Each kind of key part counts one level wherever a key is written, so that no
// way of writing a key lets a file nest past the limit: a check that lost count
// after a single-quoted part let a key of 15,000 parts overflow the game's stack,
// and passed tests that wrote double-quoted parts only.
TEST(SettingsNesting, EveryKindOfKeyPartCountsALevelInEveryPlace)
{
	struct Place
	{
		const char* what;
		std::string before;  // the text before the key, on the key's line when it has no '\n'
		std::size_t line;
		std::size_t levelsAbove;  // levels the key's first part is below
		std::size_t levelsBelow;  // levels that the key makes below its last part
		std::string after;
	};
	const Place places[] = {
		{ "a dotted key", "", 1, 0, 0, " = 1\n" },
		{ "a dotted key below a header", "[x]\n", 2, 1, 0, " = 1\n" },
		{ "a dotted key below a [[list]] header", "[[x]]\n", 2, 2, 0, " = 1\n" },
		{ "a table header", "[", 1, 0, 0, "]\n" },
		{ "a [[list]] header", "[[", 1, 0, 1, "]]\n" },
		{ "an inline table", "x = { ", 1, 1, 0, " = 1 }\n" },
		{ "an inline table in a list", "x = [\n  { ", 2, 2, 0, " = 1 },\n]\n" },
	};
	for (const auto& kind : PartKinds()) {
		for (const auto& place : places) {
			SCOPED_TRACE(fmt::format("{} parts in {}", kind.what, place.what));
			const auto lineStart = place.before.rfind('\n');
			const std::size_t column = 1 + place.before.size() - (lineStart == std::string::npos ? 0 : lineStart + 1);
			const std::size_t parts = kDeepestSettingsLevel - place.levelsAbove - place.levelsBelow;
			EXPECT_EQ(Outcome(place.before + Write(kind, parts, column).text + place.after), "loads");
			// One part more: the part past the limit is named, or, for a [[list]]
			// header, the header itself, whose table it pushes past.
			const auto deeper = Write(kind, parts + 1, column);
			const std::size_t at = place.levelsBelow > 0 ? column - place.before.size() : deeper.columns.back();
			EXPECT_EQ(Outcome(place.before + deeper.text + place.after), TooDeep(static_cast<int>(place.line), static_cast<int>(at)));
		}
	}
}

// The library's time grows with the square of the tables a file names, so each
// kind of key part counts one name wherever a key or header is written: 4096
// load, and the first name past them is named where it is written.
TEST(SettingsNames, EveryKindOfKeyPartCountsANameInEveryPlace)
{
	struct Place
	{
		const char* what;
		std::string before;  // the text before each line's key
		std::string after;
		bool namedBefore;  // a key on the line before the parts of the kind: x<n> = { ... }
	};
	const Place places[] = {
		{ "dotted keys", "", " = 1\n", false },
		{ "table headers", "[", "]\n", false },
		{ "[[list]] headers", "[[", "]]\n", false },
		{ "inline tables", " = { ", " = 1 }\n", true },
	};
	// Quoted parts as short as they come: 4096 of them fill most of the largest file.
	const PartKind kinds[] = {
		{ "bare", { "a" } },
		{ "double-quoted", { "\"\"" } },
		{ "single-quoted", { "''" } },
		{ "bare, double- and single-quoted in turn", { "a", "\"\"", "''" } },
	};
	// Lines of 32 names each, so that 128 lines name 4096; each line's key starts
	// with a part of its own, as keys and headers may be written only once.
	constexpr std::size_t kPerLine = 32;
	ASSERT_EQ(kMostSettingsNames % kPerLine, 0u);
	for (const auto& kind : kinds) {
		for (const auto& place : places) {
			SCOPED_TRACE(fmt::format("{} parts in {}", kind.what, place.what));
			const auto lines = [&](std::size_t count) {
				std::string text;
				for (std::size_t line = 1; line <= count; ++line) {
					const char quote = kind.parts[0].front();
					const auto own = quote == '"' || quote == '\'' ? fmt::format("{0}k{1}{0}", quote, line) : fmt::format("k{}", line);
					if (place.namedBefore) {
						text += fmt::format("x{}", line) + place.before + Write(kind, kPerLine - 1, 1).text + place.after;
					} else {
						text += place.before + Write(kind, kPerLine, 1, own).text + place.after;
					}
				}
				return text;
			};
			const std::size_t full = kMostSettingsNames / kPerLine;
			const auto most = lines(full);
			ASSERT_LE(most.size(), kLargestSettingsFile);
			EXPECT_EQ(Outcome(most), "loads");
			const std::size_t column = place.namedBefore ? 1 : 1 + place.before.size();
			EXPECT_EQ(Outcome(lines(full + 1)),
				fmt::format("the file names more than 4096 keys and tables, far more than settings take (line {}, column {})", full + 1, column));
		}
	}
}

// Files that break what the TOML library assumes of the text it reads, each
// refused with the library's own description and place, whether its
// assertions are live (a debug build, the native tests) or compiled out.
TEST(SettingsLoad, FilesThatBreakTheLibrarysAssumptionsEndInAParseError)
{
	struct Case
	{
		std::string text;
		const char* expected;
	};
	// A date padded with underscores to 125 characters or more, then a space: the
	// look for a time after it read on past the 127 characters the library can step
	// back over, and the error named a place that is not the first underscore.
	const auto padded = [](std::string_view before, std::size_t underscores, std::string_view after) {
		return std::string(before) + std::string(underscores, '_') + std::string(after);
	};
	const Case cases[] = {
		{ "a=[}", "Error while parsing array: expected value, saw '}' (line 1, column 4)" },
		{ "a = [ 1, }", "Error while parsing array: expected value, saw '}' (line 1, column 10)" },
		{ "[}T:", "Error while parsing key: expected bare key starting character or string delimiter, saw '}' (line 1, column 2)" },
		{ "[[ # ]]", "Error while parsing key: expected bare key starting character or string delimiter, saw '#' (line 1, column 4)" },
		{ "a=1979-05-27true-: 1", "Error while parsing time: expected 2-digit hour, saw 'r' (line 1, column 14)" },
		{ "a = [1979-05-27t+07:00]", "Error while parsing time: expected 2-digit hour, saw '+' (line 1, column 17)" },
		{ "a=1979-05-27 0\n", "Error while parsing key-value pair: expected a comment or whitespace, saw '0' (line 1, column 14)" },
		{ "a = [1979-05-27 1]", "Error while parsing array: expected comma or closing ']', saw '1' (line 1, column 17)" },
		{ padded("i=1980-05-", 116, "27 0"), "Error while parsing date: expected 2-digit day, saw '_' (line 1, column 11)" },
		{ padded("\ni=1980-05-", 117, "27 \n"), "Error while parsing date: expected 2-digit day, saw '_' (line 2, column 11)" },
		{ padded("i=1980-05-", 115, "27 07:32:00"), "Error while parsing date: expected 2-digit day, saw '_' (line 1, column 11)" },
		{ padded("a = [1", 116, "979-05-27 0]"), "Error while parsing date: expected 4-digit year, saw '_' (line 1, column 7)" },
		{ padded("t = { d = 1980-0", 116, "5-27 07:32:00 }"),
			"Error while parsing date: expected 2-digit month, saw '_' (line 1, column 17)" },
		// Read ahead as far as the library steps back, and no further.
		{ "a=1979-05-27 0" + std::string(200, '1'), "Error while parsing value: could not determine value type (line 1, column 3)" },
		{ "a=1979-05-27 07:32:00." + std::string(200, '1'),
			"Error while parsing time: fractional component exceeds maximum precision of 64 (line 1, column 87)" },
	};
	for (const auto& c : cases) {
		SCOPED_TRACE(c.text);
		EXPECT_EQ(Outcome(c.text), c.expected);
	}
}

TEST(SettingsLoad, FilesOverSixteenKibibytesAreRefusedUnread)
{
	const std::string comment = "# " + std::string(60, '-') + "\n";
	std::string justFits = Repeat(comment, kLargestSettingsFile / comment.size());
	justFits += std::string(kLargestSettingsFile - justFits.size() - 1, '#') + "\n";
	ASSERT_EQ(justFits.size(), 16384u);
	EXPECT_EQ(Outcome(justFits), "loads");
	EXPECT_EQ(Outcome(justFits + "\n"), "the file is larger than 16 KiB (16384 bytes), far more than settings take; keep only the settings in it");
}

// UTF-16 and UTF-32 in each form a Windows tool writes them: with a mark, with a
// UTF-8 mark in front of that, or with none, whatever the script of the first
// line. UTF-8 text in any script loads, and other bytes with zeros keep the
// library's own description.
TEST(SettingsLoad, WideEncodingsAreNamedInEveryForm)
{
	constexpr std::string_view kUtf16 = "the file is saved as UTF-16; save it as UTF-8";
	constexpr std::string_view kUtf32 = "the file is saved as UTF-32; save it as UTF-8";
	constexpr std::string_view kOther = "the library's own description";
	using settings_text::Wide;
	constexpr std::u16string_view russian = u"# Настройки\r\n[MainMenu.UI]\r\nIntro = true\r\n";
	constexpr std::u32string_view russian32 = U"# Настройки\r\n[MainMenu.UI]\r\nIntro = true\r\n";
	const std::u16string chinese = u"# " + std::u16string(300, u'设') + u"\n[MainMenu.UI]\n";
	// A letter beyond the first 65536 is a pair of halves in UTF-16.
	constexpr std::u16string_view beyond = u"# 🎮 mine\nIntro = true\n";
	// A first letter outside ASCII: a quote a word processor gives, a letter of a
	// key in another script; neither is TOML, and the file must still be named.
	constexpr std::u16string_view curly = u"\u201CIntro\u201D = true\n";
	constexpr std::u32string_view curly32 = U"\u201CIntro\u201D = true\n";
	constexpr std::u16string_view chineseKey = u"\u8BBE\u7F6E = 1\n[MainMenu.UI]\n";
	// A first line whose letter beyond the first 65536 falls on the edge of the
	// units looked at, or that holds no ASCII at all until past them.
	const auto edge = [](std::size_t letters, std::u16string_view letter) {
		std::u16string text;
		for (std::size_t i = 0; i < letters; ++i) {
			text += letter;
		}
		return text + u"\U0001F3AE\n[MainMenu.UI]\nIntro = true\n";
	};
	const std::string russianUtf8 = "# \xD0\x9D\xD0\xB0\xD1\x81\xD1\x82\xD1\x80\xD0\xBE\xD0\xB9\xD0\xBA\xD0\xB8\n[MainMenu.UI]\nIntro = true\n";
	struct Case
	{
		const char* what;
		std::string text;
		std::string_view expected;
	};
	const Case cases[] = {
		{ "low byte first with a mark", Bytes("\xFF\xFE[\0M\0]\0\n\0"), kUtf16 },
		{ "high byte first with a mark", Bytes("\xFE\xFF\0[\0M\0]"), kUtf16 },
		{ "a UTF-8 mark in front of a UTF-16 one", Bytes("\xEF\xBB\xBF\xFF\xFE[\0M\0]\0"), kUtf16 },
		{ "a UTF-16 mark alone", "\xFF\xFE", kUtf16 },
		{ "low byte first without a mark", Bytes("[\0M\0a\0i\0n\0M\0e\0n\0u\0.\0U\0I\0]\0\r\0\n\0I\0\xFF\xFE"), kUtf16 },
		{ "high byte first without a mark", Bytes("\0#\0 \0m\0i\0n\0e\0\n\0["), kUtf16 },
		{ "without a mark, Latin letters in the first line", Bytes("#\0 \0\xE9\0t\0\xE9\0\n\0"), kUtf16 },
		{ "without a mark, a first line longer than is looked at", Repeat(std::string_view("#\0", 2), 400), kUtf16 },
		{ "a UTF-8 mark in front of UTF-16 without one", Bytes("\xEF\xBB\xBF" "a\0=\0" "1\0"), kUtf16 },
		{ "Cyrillic, low byte first without a mark", Wide(russian, false, false), kUtf16 },
		{ "Cyrillic, high byte first without a mark", Wide(russian, true, false), kUtf16 },
		{ "Cyrillic with a mark", Wide(russian, false, true), kUtf16 },
		{ "Chinese past the units looked at, without a mark", Wide<char16_t>(chinese, false, false), kUtf16 },
		{ "Chinese past the units looked at, high byte first", Wide<char16_t>(chinese, true, false), kUtf16 },
		{ "a letter beyond the first 65536 without a mark", Wide(beyond, false, false), kUtf16 },
		{ "a curly quote first, without a mark", Wide(curly, false, false), kUtf16 },
		{ "a curly quote first, high byte first without a mark", Wide(curly, true, false), kUtf16 },
		{ "a Chinese key first, without a mark", Wide(chineseKey, false, false), kUtf16 },
		{ "a Chinese key first, high byte first without a mark", Wide(chineseKey, true, false), kUtf16 },
		{ "# and 253 letters, then a pair of halves that ends the units looked at", Wide<char16_t>(u"#" + edge(253, u"a"), false, false), kUtf16 },
		{ "# and 254 letters, then a pair of halves across the edge", Wide<char16_t>(u"#" + edge(254, u"a"), false, false), kUtf16 },
		{ "255 Chinese letters, then a pair of halves across the edge", Wide<char16_t>(edge(255, u"\u8BBE"), false, false), kUtf16 },
		{ "the same high byte first", Wide<char16_t>(edge(255, u"\u8BBE"), true, false), kUtf16 },
		{ "no ASCII until past the units looked at", Wide<char16_t>(edge(400, u"\u8BBE"), false, false), kUtf16 },
		{ "UTF-32 with a curly quote first, without a mark", Wide(curly32, false, false), kUtf32 },
		{ "UTF-32 with a curly quote first, high byte first", Wide(curly32, true, false), kUtf32 },
		{ "UTF-32, low byte first with a mark", Wide(russian32, false, true), kUtf32 },
		{ "UTF-32, high byte first with a mark", Wide(russian32, true, true), kUtf32 },
		{ "UTF-32, low byte first without a mark", Wide(russian32, false, false), kUtf32 },
		{ "UTF-32, high byte first without a mark", Wide(russian32, true, false), kUtf32 },
		{ "a UTF-8 mark in front of UTF-32", "\xEF\xBB\xBF" + Wide(russian32, false, true), kUtf32 },
		{ "UTF-8 in Cyrillic", russianUtf8, "loads" },
		{ "UTF-8 in Cyrillic behind a mark", "\xEF\xBB\xBF" + russianUtf8, "loads" },
		{ "UTF-8 with a letter beyond the first 65536", "# \xF0\x9F\x8E\xAE mine\n[MainMenu.UI]\n", "loads" },
		{ "UTF-8 with a curly quote first", "\xE2\x80\x9CIntro\xE2\x80\x9D = true\n", kOther },
		{ "UTF-8 with a Chinese key first", "\xE8\xAE\xBE\xE7\xBD\xAE = 1\n[MainMenu.UI]\n", kOther },
		{ "UTF-8 of ASCII alone, which reads as UTF-16 letters", "[MainMenu.UI]\nIntro = yes\n", kOther },
		// Characters a misread byte order gives, and values no character has: none is text.
		{ "U+FFFE among UTF-16", Bytes("#\0=\0\xFE\xFF" "a\0"), kOther },
		{ "U+FFFF among UTF-16", Bytes("#\0=\0\xFF\xFF" "a\0"), kOther },
		{ "a value past U+10FFFF among UTF-32", Bytes("#\0\0\0=\0\0\0\0\0\x11\0" "a\0\0\0"), kOther },
		{ "half a mark", "\xFF[MainMenu]\n", kOther },
		{ "Latin-1 letters", "# \xE9t\xE9\na = 1\n", kOther },
		{ "a zero byte after the first line", Bytes("a = 1\n\0"), kOther },
		{ "zero bytes among binary", Bytes("\x00\xff\xfe\x01"), kOther },
		{ "two zero bytes", Bytes("\0\0[\0"), kOther },
		{ "a control character beside a zero", Bytes("\x01\0a\0"), kOther },
		{ "a first character of UTF-16, then a control character", Bytes("#\0 \0\x07\0"), kOther },
		{ "a first character of UTF-16, then half of a pair", Bytes("#\0 \0\x3C\xD8" "a\0"), kOther },
	};
	for (const auto& c : cases) {
		SCOPED_TRACE(c.what);
		const auto outcome = Outcome(c.text);
		if (c.expected == kOther) {
			EXPECT_NE(outcome, kUtf16);
			EXPECT_NE(outcome, kUtf32);
			EXPECT_NE(outcome, "loads");
		} else {
			EXPECT_EQ(outcome, c.expected);
		}
	}
}

// Random bytes are not text in any encoding: named as UTF-16 or UTF-32 they would
// send a player to re-save a file that never was settings. Some start with a
// character of UTF-16 and must still not pass for it; a few bytes after such a
// start may well be UTF-16, so each file is longer than the line looked at.
TEST(SettingsLoad, RandomBytesAreNeverNamedAsWideText)
{
	std::mt19937_64 random(26);
	for (int i = 0; i < 2000; ++i) {
		std::string bytes(600 + random() % 4096, '\0');
		for (auto& byte : bytes) {
			byte = static_cast<char>(random());
		}
		if (i % 10 == 1 && bytes.size() >= 2) {
			bytes[0] = '#';
			bytes[1] = '\0';
		}
		const auto outcome = Outcome(bytes);
		ASSERT_EQ(outcome.find("the file is saved as UTF-"), std::string::npos) << "case " << i << " of " << bytes.size() << " bytes";
	}
}

// The library's description quotes what the file holds: a key of a thousand
// letters repeated, a letter that turns the text around it. In the log each is
// escaped and cut so that the line keeps its place at its end within the room a
// log line has, the cut marked where it is.
TEST(SettingsLoad, LoadFailuresFitALogLineAndShowWhatTheyQuote)
{
	const std::string longKey(1000, 'k');
	struct Case
	{
		const char* what;
		std::string text;
		std::string start;  // what the reason starts with
		std::string end;    // and ends with
	};
	const Case cases[] = {
		{ "a key of 1000 letters set twice", longKey + " = 1\n" + longKey + " = 2\n", "kkk",
			"kkk... is written a second time (first on line 1); write it once, with the value you mean (line 2, column 1)" },
		{ "a list of tables of 1000 letters written as a table", "[[" + longKey + "]]\n[" + longKey + "]\n",
			"Error while parsing table header: cannot redefine existing array 'kkkk", "kkk... (line 2, column 1)" },
		{ "a table of 1000 letters written twice", "[" + longKey + "]\n[" + longKey + "]\n", "[kkk", "kkk...] is written a second time (first on line 1); write the table once, with every key under it (line 2, column 1)" },
		{ "a list of tables of 300 escapes written as a table", "[[\"" + Repeat("\\u0001", 300) + "\"]]\n[\"" + Repeat("\\u0001", 300) + "\"]\n",
			"Error while parsing table header: cannot redefine existing array '", "... (line 2, column 1)" },
		{ "a right-to-left override where a key belongs", "[\xE2\x80\xAE]\n",
			"Error while parsing key: expected bare key starting character or string delimiter, saw '\\u202E' (line 1, column 2)",
			"'\\u202E' (line 1, column 2)" },
		{ "a zero-width space where a key belongs", "\xE2\x80\x8B = 1\n", "U+200B, a letter that does not show, stands before the key; retype the key",
			"(line 1, column 1)" },
	};
	for (const auto& c : cases) {
		SCOPED_TRACE(c.what);
		const auto reason = Outcome(c.text);
		EXPECT_LE(reason.size(), kRoom) << reason;
		EXPECT_TRUE(reason.starts_with(c.start)) << reason;
		EXPECT_TRUE(reason.ends_with(c.end)) << reason;
	}
}

// A switch given anything but true or false where the library cannot read a
// value, as a new player writes it: a word, a capital, quotes from a word
// processor, a quote missing or one too many. The file still does not load; the
// line says what was found and what a switch takes, at the value's place. Other
// failures keep the library's words.
TEST(SettingsLoad, ASwitchThatIsNotTrueOrFalseIsSaidInPlainWords)
{
	const std::string takes = "; a switch takes true or false, in lower case without quotes";
	struct Case
	{
		std::string text;
		std::string expected;
	};
	const Case cases[] = {
		{ "[MainMenu.UI]\nIntro = yes\n", "Intro is set to [yes]" + takes + " (line 2, column 9)" },
		{ "[MainMenu.UI]\nIntro = Yes\n", "Intro is set to [Yes]" + takes + " (line 2, column 9)" },
		{ "[MainMenu.UI]\nIntro = on # keep it\n", "Intro is set to [on]" + takes + " (line 2, column 9)" },
		{ "[MainMenu.UI]\nIntro = True\n", "Intro is set to [True]" + takes + " (line 2, column 9)" },
		{ "[MainMenu.UI]\nDelay = tru\n", "Delay is set to [tru]" + takes + " (line 2, column 9)" },
		{ "[MainMenu.UI]\nMotd = 1x\n", "Motd is set to [1x]" + takes + " (line 2, column 8)" },
		{ "[MainMenu.UI]\nIntro = \xE2\x80\x9Ctrue\xE2\x80\x9D\n", "Intro is set to [\xE2\x80\x9Ctrue\xE2\x80\x9D] in curly quotes" + takes + " (line 2, column 9)" },
		{ "[MainMenu.UI]\nIntro = \xE2\x80\x9Ctrue\"\n", "Intro is set to [\xE2\x80\x9Ctrue\"] in curly quotes" + takes + " (line 2, column 9)" },
		{ "[MainMenu.UI]\nIntro = \"true\n", "Intro is set to [\"true] without its closing quote" + takes + " (line 2, column 9)" },
		{ "[MainMenu]\nEnable = 'false\r\n", "Enable is set to ['false] without its closing quote" + takes + " (line 2, column 10)" },
		{ "[MainMenu.UI]\nIntro = true\"\n", "Intro is set to [true\"] with a stray quote" + takes + " (line 2, column 9)" },
		{ "[MainMenu.UI]\nIntro =\n", "Intro is set to nothing" + takes + " (line 2, column 8)" },
		{ "[MainMenu.UI]\nIntro = # off\n", "Intro is set to nothing" + takes + " (line 2, column 9)" },
		{ "[MainMenu.UI]\nIntro = true;\n", "Intro is set to [true;]" + takes + " (line 2, column 9)" },
		// Each quote a word processor gives, around a word or for an apostrophe.
		{ "[MainMenu.UI]\nIntro = \u2018true\u2019\n", "Intro is set to [\u2018true\u2019] in curly quotes" + takes + " (line 2, column 9)" },
		{ "[MainMenu.UI]\nIntro = true\u2019\n", "Intro is set to [true\u2019] in curly quotes" + takes + " (line 2, column 9)" },
		{ "[MainMenu.UI]\nIntro = \u201Ctrue\n", "Intro is set to [\u201Ctrue] in curly quotes" + takes + " (line 2, column 9)" },
		{ "[MainMenu.UI]\nIntro = \u00ABtrue\u00BB\n", "Intro is set to [\u00ABtrue\u00BB] in curly quotes" + takes + " (line 2, column 9)" },
		// Written any way TOML writes a key, and where a player misspells it.
		{ "MainMenu.UI.Intro = yes\n", "MainMenu.UI.Intro is set to [yes]" + takes + " (line 1, column 21)" },
		{ "  \"MainMenu\" . 'UI'.\"Motd\"\t=\tja\n", "\"MainMenu\" . 'UI'.\"Motd\" is set to [ja]" + takes + " (line 1, column 30)" },
		{ "\xEF\xBB\xBF[MainMenu.UI]\nintro = no\n", "intro is set to [no]" + takes + " (line 2, column 9)" },
		{ "[MainMenu.UI]\n\"D\xC3\xA9lai\" = 1\nDealy = nope\n", "Dealy is set to [nope]" + takes + " (line 3, column 9)" },
		{ "[MainMenu.UI]\nIntro = y\x01s\xE2\x80\xAE\n", "Intro is set to [y\\u0001s\\u202E]" + takes + " (line 2, column 9)" },
		{ "[MainMenu.UI]\nIntro = " + std::string(100, 'y') + "\n", "Intro is set to [" + std::string(64, 'y') + "...]" + takes + " (line 2, column 9)" },
		// Not a switch, or the fault lies elsewhere: the library's own words.
		{ "[MainMenu.UI]\nVolume = yes\n", "Error while parsing value: could not determine value type (line 2, column 10)" },
		{ "[MainMenu.UI]\nIntro = true false\n", "Error while parsing key-value pair: expected a comment or whitespace, saw 'f' (line 2, column 14)" },
		{ "[MainMenu.UI]\nIntro = \"true\" x\n", "Error while parsing key-value pair: expected a comment or whitespace, saw 'x' (line 2, column 16)" },
		{ "[MainMenu.UI]\nIntro = [true\n", "Error while parsing array: encountered end-of-file (line 2, column 15)" },
		{ "[MainMenu.UI]\nIntro == true\n", "Error while parsing value: could not determine value type (line 2, column 8)" },
		{ "[MainMenu.UI]\nIntro = \xFF\n", "Encountered invalid utf-8 sequence (line 2, column 8)" },
		{ "[MainMenu.UI]\nIntro = yes\xFF\n", "Encountered invalid utf-8 sequence (line 2, column 11)" },
	};
	for (const auto& c : cases) {
		SCOPED_TRACE(c.text);
		EXPECT_EQ(Outcome(c.text), c.expected);
	}
}

// The guide's example pasted once for each element: the line says to write the
// table once with every switch under it, and names where it stands first.
TEST(SettingsLoad, ATableWrittenTwiceIsSaidInPlainWords)
{
	struct Case
	{
		std::string text;
		std::string expected;
	};
	const Case cases[] = {
		{ "[MainMenu.UI]\nIntro = true\n[MainMenu.UI]\nMotd = true\n",
			"[MainMenu.UI] is written a second time (first on line 1); write the table once, with every switch under it (line 3, column 1)" },
		{ "# mine\n[ MainMenu . UI ]\nIntro = true\n\n  [MainMenu.UI] # again\n",
			"[MainMenu.UI] is written a second time (first on line 2); write the table once, with every switch under it (line 5, column 3)" },
		{ "[MainMenu]\nEnable = true\n[MainMenu.UI]\n[MainMenu]\n",
			"[MainMenu] is written a second time (first on line 1); write the table once, with every switch under it (line 4, column 1)" },
		{ "[\"Main\\u004Denu\"]\n[\"Main\\u004Denu\"]\n",
			"[\"Main\\u004Denu\"] is written a second time (first on line 1); write the table once, with every switch under it (line 2, column 1)" },
		// The name as TOML reads it, quotes and escapes aside, and only the headers
		// that are headers: not text in a multi-line string.
		{ "[MainMenu.UI]\nIntro = true\n[\"MainMenu\".UI]\n",
			"[\"MainMenu\".UI] is written a second time (first on line 1); write the table once, with every switch under it (line 3, column 1)" },
		{ "[MainMenu]\n['MainMenu']\n",
			"['MainMenu'] is written a second time (first on line 1); write the table once, with every switch under it (line 2, column 1)" },
		{ "s = '''\n[MainMenu]\n'''\n[MainMenu]\nEnable = true\n[MainMenu]\n",
			"[MainMenu] is written a second time (first on line 4); write the table once, with every switch under it (line 6, column 1)" },
		{ "[MainMenu]\nUI.Intro = true\n[MainMenu.UI]\n",
			"[MainMenu.UI] is written a second time (made above by a key); write the table once, with every switch under it (line 3, column 1)" },
		{ "[Other]\na = 1\n[Other]\n", "[Other] is written a second time (first on line 1); write the table once, with every key under it (line 3, column 1)" },
		{ "MainMenu.UI.Intro = true\n[MainMenu.UI]\nMotd = true\n",
			"[MainMenu.UI] is written a second time (made above by a key); write the table once, with every switch under it (line 2, column 1)" },
		{ "[" + std::string(100, 'a') + "]\n[" + std::string(100, 'a') + "]\n",
			"[" + std::string(64, 'a') + "...] is written a second time (first on line 1); write the table once, with every key under it (line 2, column 1)" },
		// A list of tables where the table stands is not a table written twice.
		{ "[[MainMenu]]\n[MainMenu]\n", "Error while parsing table header: cannot redefine existing array 'MainMenu' as table (line 2, column 1)" },
	};
	for (const auto& c : cases) {
		SCOPED_TRACE(c.text);
		EXPECT_EQ(Outcome(c.text), c.expected);
	}
}

// What a new player writes that TOML refuses, each said as what to write at the
// place the file first goes wrong: the comments of INI files and of C, ":" for
// "=", a letter that does not show beside a key, a key written twice, a string
// never closed, named where it opens whatever the library stumbled on after it.
TEST(SettingsLoad, CommonMistakesTomlRefusesAreSaidWhereTheyStand)
{
	const std::string neverClosed = "a text in triple quotes opens here and is never closed, so the rest of the file is read as that text; close it with the same three quotes";
	struct Case
	{
		std::string text;
		std::string expected;
	};
	const Case cases[] = {
		{ "; my settings\n[MainMenu.UI]\n", "';' starts no comment here: write '#' for a comment (line 1, column 1)" },
		{ "[MainMenu.UI]\n  ;Intro = true\n", "';' starts no comment here: write '#' for a comment (line 2, column 3)" },
		{ "// my settings\n", "'//' starts no comment here: write '#' for a comment (line 1, column 1)" },
		{ "[MainMenu.UI]\nIntro = true // keep\n", "'//' starts no comment here: write '#' for a comment (line 2, column 14)" },
		{ "[MainMenu.UI]\nIntro = true ; keep\n", "';' starts no comment here: write '#' for a comment (line 2, column 14)" },
		{ "[MainMenu.UI]\nIntro: true\n", "Intro is followed by ':'; write '=' between a key and its value (line 2, column 6)" },
		{ "MainMenu.UI.Intro : true\n", "MainMenu.UI.Intro is followed by ':'; write '=' between a key and its value (line 1, column 19)" },
		{ "[MainMenu.UI]\nIntro\u00A0= true\n", "Intro is followed by U+00A0, a letter that does not show; retype the key (line 2, column 6)" },
		{ "[MainMenu.UI]\nIntro\u2066 = true\n", "Intro is followed by U+2066, a letter that does not show; retype the key (line 2, column 6)" },
		{ "[MainMenu.UI]\n\u2066Intro = true\n", "U+2066, a letter that does not show, stands before the key; retype the key (line 2, column 1)" },
		{ "[MainMenu.UI]\nIntro = true\nIntro = false\n",
			"Intro is written a second time (first on line 2); write it once, with the value you mean (line 3, column 1)" },
		{ "[MainMenu.UI]\nIntro = true\nMotd = true\n\"Intro\" = 1\n",
			"\"Intro\" is written a second time (first on line 2); write it once, with the value you mean (line 4, column 1)" },
		{ "[MainMenu]\nUI.Intro = true\nUI.Intro = false\n",
			"UI.Intro is written a second time (first on line 2); write it once, with the value you mean (line 3, column 1)" },
		// A string never closed, whatever follows it.
		{ "[MainMenu.UI]\nMotd = \"\"\"\nIntro = yes\n", neverClosed + " (line 2, column 8)" },
		{ "[MainMenu.UI]\nMotd = \"\"\"\nIntro = 1\n", neverClosed + " (line 2, column 8)" },
		{ "[MainMenu.UI]\nMotd = \"\"\"\nIntro = \\q\n", neverClosed + " (line 2, column 8)" },
		{ "[MainMenu.UI]\nIntro = \"\"\"true\n", neverClosed + " (line 2, column 9)" },
		{ "Note = '''\nIntro = true\n",
			"a text in triple quotes opens here and is never closed, so the rest of the file is read as that text; close it with the same three quotes (line 1, column 8)" },
		{ "Note = \"mine\n[MainMenu.UI]\n", "a text in quotes opens here and is not closed on its line; close it with the same quote on that line (line 1, column 8)" },
		// Not the plugin's to name: the library's own words.
		{ "[MainMenu.UI]\nIntro = true\n[[MainMenu.UI]]\n",
			"Error while parsing table header: cannot redefine existing table 'MainMenu.UI' as array-of-tables (line 3, column 1)" },
		{ "a = 1\na.b = 2\n", "Error while parsing key-value pair: cannot redefine existing integer as dotted key-value pair (line 2, column 1)" },
	};
	for (const auto& c : cases) {
		SCOPED_TRACE(c.text);
		EXPECT_EQ(Outcome(c.text), c.expected);
	}
}
