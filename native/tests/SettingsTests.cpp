// The plugin's settings object under the sanitizers, with the files a player's
// download or hand edit can leave: binary, huge, deeply nested, not a file at
// all. Each must load or be refused with its one log line, and every switch must
// still follow the lookup rule.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <random>
#include <string>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "TestSupport.h"
#include "support/SettingsCheck.h"

namespace
{
	class Settings : public ::testing::Test
	{
	protected:
		native::SettingsFolder folder;
		test_support::RecordedLog log{ spdlog::level::info };
	};

	// The bytes of a literal that holds NULs, without its terminating one.
	template <std::size_t N>
	std::string Bytes(const char (&text)[N])
	{
		return std::string(text, N - 1);
	}

	using test_support::Binary;
	using test_support::Repeat;
}

TEST_F(Settings, UnusualFilesLoadOrAreRefusedByTheRule)
{
	// Past 16 KiB a file is refused unread.
	const std::string comments = Repeat("# a comment line, as a long hand-edited file might hold\n", 3u << 20 >> 6) +
		"MainMenu.UI.Delay = true\n";
	const std::string longLine = "MainMenu.UI.Intro = \"" + std::string(3u << 20, 'x') + "\"\n";
	const std::string deepArrays = "a = " + std::string(5000, '[') + std::string(5000, ']') + "\n";
	const std::string deepTables = "a = " + Repeat("{ b = ", 1500) + "1" + Repeat(" }", 1500) + "\n";
	const std::string deepKey = Repeat("k.", 5000) + "k = true\n";
	const std::string deeperKey = Repeat("a.", 7999) + "a = 1\n";
	const std::string deepHeader = "[MainMenu.UI]\nIntro = true\n[" + Repeat("a.", 7999) + "a]\n";
	// Inside the library's own limit of 256 nested inline tables, each with a dotted key.
	const std::string deepInline = "x" + Repeat(" = { a.b.c.d.e.f", 250) + " = 1" + Repeat(" }", 250) + "\n";
	// Each [[list]] header in the table of the one before: its parts each stand for
	// a list and the table in it.
	std::string listsInLists;
	for (std::size_t parts = 1; parts <= 63; ++parts) {
		listsInLists += "[[" + Repeat("a.", parts - 1) + "a]]\n";
	}
	const std::string utf16AfterMark = Bytes("\xEF\xBB\xBF\xFF\xFE[\0M\0]\0");
	const std::string utf16Unmarked = Bytes("[\0M\0a\0i\0n\0M\0e\0n\0u\0]\0\r\0\n\0");
	const std::string manyTables = Repeat("[[MainMenu.UI.list]]\nx = 1\n", 500);
	std::string manyKeys = "[MainMenu.UI]\n";
	for (int i = 0; i < 1200; ++i) {
		manyKeys += fmt::format("k{} = {}\n", i, i % 2 ? "1" : "true");
	}
	// Lines of 64 names, as many as may be named and one line more.
	std::string mostNames;
	for (int i = 0; i < 64; ++i) {
		mostNames += fmt::format("k{}.{} = true\n", i, Repeat("a.", 62) + "a");
	}
	const std::string tooManyNames = mostNames + "MainMenu.UI.Motd = true\n" + mostNames.substr(0, mostNames.find('\n') + 1);
	const std::string hugeKey = "[MainMenu]\n\"" + Repeat("\\u0007\xC3\xA9\\n", 1500) + "\" = 1\n";
	const std::string binary = Binary(4096, 1);
	const std::string binaryHuge = Binary(3u << 20, 2);
	const std::string nulInside = Bytes("[MainMenu.UI]\nDelay = true\n\0Intro = true\n");
	const std::string utf16Little = Bytes("\xFF\xFE[\0M\0a\0i\0n\0M\0e\0n\0u\0]\0\n\0");
	const std::string utf16Big = Bytes("\xFE\xFF\0M\0.\0U\0I\0.\0D\0e\0l\0a\0y\0=\0t\0r\0u\0e");
	// A first line in Cyrillic, as UTF-16 without a mark, and UTF-32 with and without one.
	const std::string cyrillicUtf16 = Bytes("#\0 \0\x1D\x04\x30\x04\x41\x04\r\0\n\0[\0M\0]\0");
	const std::string utf32Marked = Bytes("\xFF\xFE\0\0[\0\0\0M\0\0\0]\0\0\0\n\0\0\0");
	const std::string utf32Big = Bytes("\0\0\0#\0\0\0 \0\0\x04\x1D\0\0\0\n");
	struct Case
	{
		const char* name;
		std::optional<std::string_view> defaults;
		std::optional<std::string_view> custom;
	};
	const Case cases[] = {
		{ "3 MB of comments, key at the end", comments, std::nullopt },
		{ "3 MB custom over a default", "MainMenu.UI.Motd = true\n", comments },
		{ "a 3 MB string", longLine, std::nullopt },
		{ "5000 nested arrays", deepArrays, "MainMenu.UI.Intro = true\n" },
		{ "1500 nested inline tables", "MainMenu.UI.Intro = true\n", deepTables },
		{ "a key 5000 parts deep", deepKey, std::nullopt },
		{ "a key 8000 parts deep, and a header 8000 parts deep", deeperKey, deepHeader },
		{ "inline tables with dotted keys", "MainMenu.UI.Motd = true\n", deepInline },
		{ "lists of tables in lists of tables", listsInLists, "MainMenu.UI.Motd = true\n" },
		{ "500 array tables", manyTables, std::nullopt },
		{ "4096 names, and one line more", mostNames, tooManyNames },
		{ "binary default", binary, "MainMenu.UI.Motd = true\n" },
		{ "binary custom", "MainMenu.UI.Motd = true\n", binary },
		{ "3 MB binary", binaryHuge, binaryHuge },
		{ "a NUL in the text", nulInside, std::nullopt },
		{ "letters beyond ASCII after keys and values", "D\xC3\xA9lai = true\nMainMenu.UI.Motd = true \xD0\x96\n",
			"\xE3\x81\x82 = 1\nk = 1 \xEF\xB9\xBF\n" },
		{ "invalid UTF-8", "MainMenu.UI.Delay = true\n# \xC3\x28\n", "s = \"\xF0\x28\x8C\x28\"\n" },
		{ "byte order mark only", "\xEF\xBB\xBF", "\xEF\xBB\xBF" },
		{ "UTF-16 both ways", utf16Big, utf16Little },
		{ "UTF-16 after a UTF-8 mark, and without a mark", utf16AfterMark, utf16Unmarked },
		{ "UTF-16 marks alone, and half of one", "\xFF\xFE", "\xFF" },
		{ "UTF-16 in Cyrillic without a mark, and UTF-32 with one", cyrillicUtf16, utf32Marked },
		{ "UTF-32 high byte first without a mark", std::nullopt, utf32Big },
		{ "a UTF-16 mark after the first byte", " \xFF\xFE", "\n\xFE\xFF" },
		{ "an error on a later line, after CR LF and letters beyond ASCII", "[MainMenu]\r\n# \xC3\xA9\r\nEnable = tru\r\n",
			"\"D\xC3\xA9lai\" = = 1\n" },
		{ "integer out of range", "MainMenu.UI.Delay = 99999999999999999999\n", std::nullopt },
		{ "dotted key over a value", "MainMenu.UI = 1\nMainMenu.UI.Delay = true\n", std::nullopt },
		{ "1200 keys below MainMenu.UI", manyKeys, manyKeys },
		{ "a quoted key of 15 KB with control characters", hugeKey, "[MainMenu]\nIntro = true\n" },
		{ "table redefined", "[MainMenu]\nEnable = false\n[MainMenu]\nEnable = true\n", "" },
	};
	for (const auto& [name, defaults, custom] : cases) {
		SCOPED_TRACE(name);
		EXPECT_EQ(native::CheckSettings(folder, log, { defaults, custom }), "");
	}
}

TEST_F(Settings, AFileJustUnderTheSizeLimitStillReadsTheKeyAtTheEnd)
{
	const std::string last = "[MainMenu.UI]\nDelay = true\n";
	const std::string text = Repeat("#\n", (kLargestSettingsFile - last.size()) / 2) + last;
	ASSERT_LE(text.size(), kLargestSettingsFile);
	const std::string_view view = text;
	folder.Put(native::kDefaultFile, &view);
	Config config;
	config.Load();
	EXPECT_TRUE(log.records().empty());
	EXPECT_TRUE(config.GetBool("MainMenu.UI.Delay", false));
}

TEST_F(Settings, FolderInPlaceOfAFileIsALoadError)
{
	// A folder where the file should be opens on some systems and not on others;
	// either way it is one load error and the other file is still read.
	std::filesystem::create_directory(folder.Root() / native::kDefaultFile);
	const std::string_view custom = "MainMenu.UI.Motd = true\n";
	folder.Put(native::kCustomFile, &custom);
	Config config;
	config.Load();
	ASSERT_EQ(log.records().size(), 1u);
	EXPECT_TRUE(log.records()[0].text.starts_with("failed to load default config: ")) << log.records()[0].text;
	EXPECT_TRUE(config.GetBool("MainMenu.UI.Motd", false));
	EXPECT_TRUE(config.GetBool("MainMenu.Enable", true));

	folder.Put(native::kDefaultFile, &custom);
	folder.Put(native::kCustomFile, nullptr);
	std::filesystem::create_directory(folder.Root() / native::kCustomFile);
	log.clear();
	Config second;
	second.Load();
	ASSERT_EQ(log.records().size(), 1u);
	EXPECT_TRUE(log.records()[0].text.starts_with("failed to load custom config: ")) << log.records()[0].text;
	EXPECT_TRUE(second.GetBool("MainMenu.UI.Motd", false));
}

TEST(TomlLibrary, WhitespaceTestAnswersEveryCodePoint)
{
	// The TOML library asks this of every character after a key or a value; an
	// answer it may not give is undefined behaviour, which UBSan stops here.
	const auto whitespace = [](char32_t c) {
		return c == 0xA0 || c == 0x1680 || c == 0x180E || (c >= 0x2000 && c <= 0x200B) || c == 0x202F ||
		       c == 0x205F || c == 0x2060 || c == 0x3000 || c == 0xFEFF;
	};
	for (char32_t c = 0x80; c < 0x110000; ++c) {
		ASSERT_EQ(toml::impl::is_non_ascii_horizontal_whitespace(c), whitespace(c)) << std::hex << static_cast<std::uint32_t>(c);
	}
}
