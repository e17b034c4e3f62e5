#pragma once

// The layout of the shared offset table, which every process of the logon
// session that loads the same game version and platform maps: a word that says
// whether its creator finished it, what it was built from, then the entries.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <span>
#include <type_traits>

#include "REL/ID/Format.h"

namespace REL::database
{
	/// The version of this layout, which the table's name carries: a build of the
	/// plugin that lays the table out otherwise never meets this one's under its
	/// name. Raise it with every change to table_header, table_source, Pair or the
	/// index's slots, and to what a table holds for a given file: 4 since a repeated
	/// id keeps its first offset (it kept its last), so that a game of an older
	/// build and one of this build, running at once, never share a table they would
	/// fill differently from the same file.
	inline constexpr std::uint32_t table_layout = 4;

	/// The address library file a table was built from, as far as its header tells:
	/// a table is only ever used by a process whose own file has the same.
	struct table_source
	{
		std::uint32_t address_count;
		std::uint32_t pointer_size;
		/// FNV-1a of the file's header bytes, name and all.
		std::uint64_t header_digest;

		friend bool operator==(const table_source&, const table_source&) = default;
	};
	static_assert(sizeof(table_source) == 16);

	/// What precedes the entries in the shared offset table.
	struct table_header
	{
		/// finished_mark once the creator has decoded and sorted every entry; anything
		/// else (a fresh mapping is zero) means that nobody may use the table: its
		/// creator is still at work, failed without the lock, or was killed.
		std::atomic<std::uint64_t> state;
		/// Written by the creator before it decodes; read only once the mark is seen.
		table_source source;
		/// Slots of the direct index that follows (the largest id + 1); 0 when pairs
		/// sorted by id follow instead. Written before the mark.
		std::uint32_t index_slots;
		std::uint32_t reserved;
	};
	static_assert(sizeof(table_header) == 32);
	static_assert(offsetof(table_header, state) == 0);
	static_assert(offsetof(table_header, source) == 8);
	static_assert(offsetof(table_source, address_count) == 0);
	static_assert(offsetof(table_source, pointer_size) == 4);
	static_assert(offsetof(table_source, header_digest) == 8);
	static_assert(offsetof(table_header, index_slots) == 24);
	static_assert(std::is_trivially_destructible_v<table_header>);
	// The other side of the word is another process: only a lock-free atomic is
	// one word in memory that both see.
	static_assert(std::atomic<std::uint64_t>::is_always_lock_free);

	/// "QLKdone!" in the file's byte order: no value a fresh or half-written page holds.
	inline constexpr std::uint64_t finished_mark = 0x21656E6F644B4C51;

	/// \brief Bytes of the shared offset table for count entries.
	[[nodiscard]] constexpr std::uint64_t shared_table_size(std::uint64_t count) noexcept
	{
		return sizeof(table_header) + table_body_size(count);
	}

	/// \brief The table that follows a finished header, or an empty view when the
	/// header claims more slots than a table of count entries has room for.
	[[nodiscard]] inline table_view view_of(const table_header& header, std::uint32_t count) noexcept
	{
		const auto* body = reinterpret_cast<const std::uint8_t*>(&header + 1);
		if (header.index_slots == 0) {
			return { {}, { reinterpret_cast<const Pair*>(body), count } };
		}
		if (header.index_slots > index_capacity(count)) {
			return {};
		}
		return { { reinterpret_cast<const std::uint32_t*>(body), header.index_slots }, {} };
	}

	/// \brief The source record of a file, from its header as read and the bytes the
	/// header took in the file.
	[[nodiscard]] constexpr table_source source_of(const header_t& header, std::span<const std::uint8_t> headerBytes) noexcept
	{
		std::uint64_t digest = 0xCBF29CE484222325;
		for (const std::uint8_t byte : headerBytes) {
			digest = (digest ^ byte) * 0x100000001B3;
		}
		return { header.address_count, header.pointer_size, digest };
	}
}
