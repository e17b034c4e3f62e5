#include <algorithm>
#include <iterator>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "REL/ID/KnownOffsets.h"
#include "SFSE/Interfaces.h"

// Which games take their addresses from the address library and which from the
// table: the border lies at the first game whose library changed generation, and
// each part of the version counts as a number, not as text.
TEST(KnownOffsets, GenerationAndRowFollowTheGameVersion)
{
	struct Case
	{
		REL::Version game;
		bool newGeneration;
		bool hasRow;
	};
	const Case cases[] = {
		{ { 1, 7, 36, 0 }, false, false },
		{ { 1, 9, 71, 0 }, false, false },     // "9" after "15" as text
		{ { 1, 14, 74, 0 }, false, false },
		{ { 1, 15, 0, 0 }, false, false },     // same minor, before the change
		{ { 1, 15, 215, 0 }, false, false },
		{ { 1, 15, 216, 0 }, true, true },
		{ { 1, 15, 216, 1 }, true, false },    // the build part counts too
		{ { 1, 15, 222, 0 }, true, true },
		{ { 1, 15, 223, 0 }, true, false },
		{ { 1, 16, 233, 0 }, true, false },    // the beta that 1.16.236 replaced
		{ { 1, 16, 236, 0 }, true, true },
		{ { 1, 16, 240, 0 }, true, false },    // between two rows
		{ { 1, 16, 242, 0 }, true, true },
		{ { 1, 16, 244, 0 }, true, true },
		{ { 1, 16, 244, 1 }, true, false },
		{ { 1, 16, 245, 0 }, true, false },
		{ { 1, 17, 0, 0 }, true, false },
		{ { 2, 0, 0, 0 }, true, false },
	};
	for (const auto& c : cases) {
		SCOPED_TRACE(fmt::format("game {}", c.game));
		EXPECT_EQ(REL::is_new_generation_game(c.game), c.newGeneration);
		EXPECT_EQ(REL::find_known_offsets(c.game) != nullptr, c.hasRow);
	}
}

TEST(KnownOffsets, EachRowAnswersForItsFourIdentifiersOnly)
{
	const auto* row = REL::find_known_offsets({ 1, 15, 222, 0 });
	ASSERT_NE(row, nullptr);
	struct Case
	{
		std::uint64_t id;
		std::optional<std::uint64_t> offset;
	};
	const Case cases[] = {
		{ 885862, 0x060DC6C8 },
		{ 57291, 0x032D2A60 },
		{ 57293, 0x032D3270 },
		{ 57289, 0x032D2660 },
		{ 885861, std::nullopt },
		{ 57290, std::nullopt },
		{ 0, std::nullopt },
	};
	for (const auto& c : cases) {
		SCOPED_TRACE(fmt::format("id {}", c.id));
		EXPECT_EQ(row->offset_of(c.id), c.offset);
	}
	EXPECT_EQ(REL::newest_known_game(), REL::Version(1, 16, 244, 0));
}

// The host loads the plugin on a new-generation game only through the record's
// list: a row missing from it leaves that game without the plugin, a version in
// it without a row makes the plugin refuse at start-up.
TEST(KnownOffsets, RecordNamesExactlyTheTablesGames)
{
	const auto* record = SFSE::FindPluginVersionRecord();
	ASSERT_NE(record, nullptr);
	std::vector<std::uint32_t> listed;
	for (const auto packed : record->compatible_game_versions) {
		if (packed == 0) {
			break;
		}
		listed.push_back(packed);
	}
	std::vector<std::uint32_t> table;
	for (const auto& row : REL::known_offsets_table) {
		table.push_back(row.game.pack());
	}
	EXPECT_EQ(listed, table);
	EXPECT_TRUE(std::all_of(std::begin(record->compatible_game_versions) + listed.size(),
		std::end(record->compatible_game_versions), [](std::uint32_t packed) { return packed == 0; }));
}

// The check that stops a build whose row has a mistyped movie function offset: the
// three functions have kept their distance on every game so far, so a row that
// breaks it is flagged unless it is marked as checked.
TEST(KnownOffsets, MovieFunctionSpacingFlagsAMistypedRow)
{
	struct Case
	{
		const char* what;
		REL::KnownOffsets row;
		bool accepted;
	};
	const Case cases[] = {
		{ "1.16.242 as published", { { 1, 16, 242, 0 }, 0x06202C10, 0x033568C0, 0x033570D0, 0x033564C0 }, true },
		{ "CallMethod one digit off", { { 1, 16, 242, 0 }, 0x06202C10, 0x033568C0, 0x033571D0, 0x033564C0 }, false },
		{ "ReleaseValue one digit off", { { 1, 16, 242, 0 }, 0x06202C10, 0x033568C0, 0x033570D0, 0x033565C0 }, false },
		{ "ReadMember one digit off", { { 1, 16, 242, 0 }, 0x06202C10, 0x033568D0, 0x033570D0, 0x033564C0 }, false },
		{ "CallMethod and ReleaseValue swapped", { { 1, 16, 242, 0 }, 0x06202C10, 0x033568C0, 0x033564C0, 0x033570D0 }, false },
		{ "spacing otherwise, unmarked", { { 1, 99, 0, 0 }, 0x06300000, 0x03400000, 0x03400900, 0x033FFB00 }, false },
		{ "spacing otherwise, marked",
			{ .game = { 1, 99, 0, 0 }, .settings_collection = 0x06300000, .read_member = 0x03400000, .call_method = 0x03400900,
				.release_value = 0x033FFB00, .movie_functions_spaced_otherwise = true },
			true },
	};
	for (const auto& c : cases) {
		SCOPED_TRACE(c.what);
		EXPECT_EQ(REL::movie_function_spacing_is_accepted(c.row), c.accepted);
	}
}
