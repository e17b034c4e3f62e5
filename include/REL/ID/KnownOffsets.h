#pragma once

// The game's own offsets for the plugin's four identifiers on the games whose
// address library no longer means what the plugin's identifiers mean.
//
// From 1.15.216 on the game is built with other compiler settings and the address
// library was rebuilt under the same file names and format: its identifiers name
// other things there, so a lookup of the plugin's identifiers in such a file finds
// something else, not nothing. Those games are never looked up in the file; their
// addresses come from this table, one row per game version, as the host's own
// source publishes them. A later game version is one more row here; the plugin's
// version record names every row's game, so the host loads it there and nowhere
// else on that generation.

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

	/// \brief The newest game version the table knows.
	[[nodiscard]] constexpr Version newest_known_game() noexcept
	{
		Version newest = known_offsets_table[0].game;
		for (const auto& row : known_offsets_table) {
			newest = row.game > newest ? row.game : newest;
		}
		return newest;
	}

	namespace detail
	{
		[[nodiscard]] constexpr bool known_offsets_table_is_sound() noexcept
		{
			for (std::size_t i = 0; i < std::size(known_offsets_table); ++i) {
				if (!is_new_generation_game(known_offsets_table[i].game)) {
					return false;
				}
				for (std::size_t j = i + 1; j < std::size(known_offsets_table); ++j) {
					if (known_offsets_table[i].game == known_offsets_table[j].game) {
						return false;
					}
				}
			}
			return true;
		}
	}
	// A row for an older game would never be read (those games use the address
	// library), and two rows for one game would leave it to the order which counts.
	static_assert(detail::known_offsets_table_is_sound(), "each row is a distinct game of the new generation");
}
