#pragma once

// The game's own offsets for the plugin's four identifiers on the games whose
// address library no longer means what the plugin's identifiers mean.
//
// From 1.15.216 on the game is built with other compiler settings and the address
// library was rebuilt under the same file names and format: its identifiers name
// other things there, so a lookup of the plugin's identifiers in such a file finds
// something else, not nothing. Those games are never looked up in the file; their
// addresses come from this table, one row per game version, as the host's own
// source publishes them. The plugin's version record names every row's game, so
// the host loads it there and nowhere else on that generation.
//
// Adding a game version
// ---------------------
// 1. The facts. The SFSE release whose notes say "support for" the new game,
//    and the host's own source at that release, read as the rows below were
//    (this tree names no file of it, and holds no copy): the game version as
//    the host packs it (major<<24 | minor<<16 | build<<4); the offset from the
//    image base of the variable that holds the settings collection (885862) and
//    of the movie value's functions ReadMember (57291), CallMethod (57293) and
//    ReleaseValue (57289); and, in the host's headers of that release, that the
//    menu record (root movie value at 0x58, name at 0xB0), the movie value
//    (0x30 bytes) and the settings collection (list at 0x118, a setting's value
//    at 0x08 and name at 0x18) keep the layouts include/RE pins.
// 2. The row, at the end of the table below, in game order. The record's game
//    list, the start-up check and the log line that names the games follow from
//    it; the compile-time checks below catch a row out of order and movie
//    functions spaced otherwise than on every game so far.
// 3. The stand-in host, tools/standin-game/GameVersions.cpp: the release in
//    kReleases, with the game it runs, and the game's four offsets in
//    kNewGenerationGames (NewGenerationLayout.cpp's region must cover them);
//    in its README the release table's last row, the list of published games
//    and what it says of the newest releases.
// 4. The players' part of README.md: a row of the version table (game, SFSE
//    release, its address library file), the range "1.7.33 to", every "newer
//    than", the games the record names, the unknown-game log line with its list
//    and any example of a game with no addresses (a game newer than the new
//    row). The players' guide is made from it. tests/readme/check-games names
//    each place of steps 3 and 4 by file and line until it agrees, and
//    tests/package/check-guide (package-contents) holds the guide's range and
//    version table to the table too.
// 5. The proof, each a row or a value to add: KnownOffsetsTests (the newest
//    game in EachRowAnswersForItsFourIdentifiersOnly, the new game among the
//    cases of GenerationAndRowFollowTheGameVersion), PluginBinaryTests (the
//    record byte for byte, one more game version word), and in the
//    end-to-end tests HostRelease.EachReleaseLoadsThePluginOnItsGameOrGivesItsReason
//    (the release, with the whole job done through the new offsets) and
//    HostRelease.NewGenerationGameWithoutOffsetsIsRefusedAtStartUp (the list of
//    games in its log line, and its cases between the old newest game and the
//    new one, which are now "unknown", not "needs a newer build");
//    StandinGameVersion.RunsAsTheAskedGameThroughout (the new game's "layout:"
//    line, and a run as it).
// 6. CHANGES.md: the new game in this release's entry.
// Everything else that names a game with no addresses or a release past the
// newest (tools/run-standin's check, the tests' runs beyond them) takes one
// newer than the last row, so it follows by itself.

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <optional>

#include "REL/Version.h"

namespace REL
{
	/// The identifiers the plugin resolves, in the address library's numbering.
	namespace ids
	{
		inline constexpr std::uint64_t settings_collection = 885862;  ///< the variable that holds the settings store
		inline constexpr std::uint64_t read_member = 57291;
		inline constexpr std::uint64_t call_method = 57293;
		inline constexpr std::uint64_t release_value = 57289;
	}

	/// One game version's offsets from its image base, one per identifier.
	struct KnownOffsets
	{
		Version game;
		std::uint64_t settings_collection;
		std::uint64_t read_member;
		std::uint64_t call_method;
		std::uint64_t release_value;
		/// Set (with designated initialisers for the whole row) only for a game whose
		/// host source was read a second time and really spaces its movie functions
		/// otherwise than movie_function_spacing_is_accepted() expects.
		bool movie_functions_spaced_otherwise = false;

		/// \brief The offset of one of the four identifiers; nothing for any other.
		[[nodiscard]] constexpr std::optional<std::uint64_t> offset_of(std::uint64_t id) const noexcept
		{
			switch (id) {
			case ids::settings_collection: return settings_collection;
			case ids::read_member: return read_member;
			case ids::call_method: return call_method;
			case ids::release_value: return release_value;
			default: return std::nullopt;
			}
		}
	};

	/// The first game whose address library is of the new generation.
	inline constexpr Version first_new_generation_game{ 1, 15, 216, 0 };

	inline constexpr KnownOffsets known_offsets_table[] = {
		{ { 1, 15, 216, 0 }, 0x060D7398, 0x032CF320, 0x032CFB30, 0x032CEF20 },
		{ { 1, 15, 222, 0 }, 0x060DC6C8, 0x032D2A60, 0x032D3270, 0x032D2660 },
		{ { 1, 16, 236, 0 }, 0x06202A48, 0x033565A0, 0x03356DB0, 0x033561A0 },
		{ { 1, 16, 242, 0 }, 0x06202C10, 0x033568C0, 0x033570D0, 0x033564C0 },
		{ { 1, 16, 244, 0 }, 0x061FABE0, 0x033528A0, 0x033530B0, 0x033524A0 },
	};

	/// \brief Whether the game's address library is of the new generation, whose
	/// identifiers the plugin must never look up.
	[[nodiscard]] constexpr bool is_new_generation_game(const Version& game) noexcept
	{
		return game >= first_new_generation_game;
	}

	/// \brief The table's row for a game version, or null when it has none.
	[[nodiscard]] constexpr const KnownOffsets* find_known_offsets(const Version& game) noexcept
	{
		for (const auto& row : known_offsets_table) {
			if (row.game == game) {
				return &row;
			}
		}
		return nullptr;
	}

	/// \brief The newest game version the table knows: its last row.
	[[nodiscard]] constexpr Version newest_known_game() noexcept
	{
		return std::end(known_offsets_table)[-1].game;
	}

	/// \brief Whether a row's movie functions keep the distance from one another
	/// that they have kept on every game of the generation so far (CallMethod at
	/// ReadMember + 0x810, ReleaseValue at ReadMember - 0x400), or the row is marked
	/// as checked to differ.
	[[nodiscard]] constexpr bool movie_function_spacing_is_accepted(const KnownOffsets& row) noexcept
	{
		return row.movie_functions_spaced_otherwise ||
		       (row.call_method == row.read_member + 0x810 && row.release_value == row.read_member - 0x400);
	}

	namespace detail
	{
		[[nodiscard]] constexpr bool known_offsets_table_is_sound() noexcept
		{
			for (std::size_t i = 0; i < std::size(known_offsets_table); ++i) {
				if (!is_new_generation_game(known_offsets_table[i].game)) {
					return false;
				}
				if (i > 0 && !(known_offsets_table[i - 1].game < known_offsets_table[i].game)) {
					return false;
				}
			}
			return true;
		}

		[[nodiscard]] constexpr bool movie_functions_keep_their_spacing() noexcept
		{
			for (const auto& row : known_offsets_table) {
				if (!movie_function_spacing_is_accepted(row)) {
					return false;
				}
			}
			return true;
		}
	}
	// A row for an older game would never be read (those games use the address
	// library), two rows for one game would leave it to the order which counts, and
	// the log lists the games in the table's order.
	static_assert(detail::known_offsets_table_is_sound(), "each row is a game of the new generation, newer than the row before");
	// A mistyped offset sends the game's call to a random address and crashes the
	// player's game; a spacing unlike every game's so far is far more likely a typo
	// than a change in the game.
	static_assert(detail::movie_functions_keep_their_spacing(),
		"a row's CallMethod is not ReadMember + 0x810 or its ReleaseValue is not ReadMember - 0x400: check it against the "
		"host's source; a row that truly differs says so with .movie_functions_spaced_otherwise = true");
}
