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
// - The facts: the SFSE release whose notes say "support for" the new game. Its
//   source at that release gives the packed game version and the four offsets
//   from the image base, for the settings collection variable (885862) and for
//   the movie functions ReadMember (57291), CallMethod (57293) and ReleaseValue
//   (57289). Take them from the same files as the rows below, and check that the
//   host's headers still give the menu record, the movie value and the settings
//   collection the layout the plugin's game records pin.
// - The plugin: one row at the end of the table, in game order. The record's
//   game version list, the start-up check and the log line that names the games
//   follow from the table; the compile-time checks below catch a row out of order
//   and movie functions spaced otherwise than on every game so far.
// - Beside it: the stand-in host's release table and its published games
//   (tools/standin-game/GameVersions.cpp, and the table in its README), and the
//   version table in the players' part of README.md.
// - The proof: KnownOffsetsTests (the row, the newest game) and PluginBinaryTests
//   (the record byte for byte) in the unit and plugin tests; in the end-to-end
//   tests, HostRelease.EachReleaseLoadsThePluginOnItsGameOrGivesItsReason gains
//   the release with the whole job done through the new offsets, and
//   HostRelease.NewGenerationGameWithoutOffsetsIsRefusedAtStartUp the new list of
//   games in its log line; StandinGameVersion.RunsAsTheAskedGameThroughout shows
//   the stand-in's layout for the new game.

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
