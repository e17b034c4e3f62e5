#pragma once

// The layout of the shared offset table, which every process of the logon
// session that loads the same game version and platform maps: a word that says
// whether its creator finished it, then the entries.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <type_traits>

#include "REL/ID/Format.h"

namespace REL::database
{
	/// What precedes the entries in the shared offset table.
	struct table_header
	{
		/// finished_mark once the creator has decoded and sorted every entry; anything
		/// else (a fresh mapping is zero) means that nobody may use the table: its
		/// creator is still at work, failed without the lock, or was killed.
		std::atomic<std::uint64_t> state;
		/// Keeps the entries on 16 bytes.
		std::uint64_t reserved;
	};
	static_assert(sizeof(table_header) == 16);
	static_assert(offsetof(table_header, state) == 0);
	static_assert(std::is_trivially_destructible_v<table_header>);
	// The other side of the word is another process: only a lock-free atomic is
	// one word in memory that both see.
	static_assert(std::atomic<std::uint64_t>::is_always_lock_free);

	/// "QLKdone!" in the file's byte order: no value a fresh or half-written page holds.
	inline constexpr std::uint64_t finished_mark = 0x21656E6F644B4C51;

	/// \brief Bytes of the shared offset table for count entries.
	[[nodiscard]] constexpr std::uint64_t shared_table_size(std::uint64_t count) noexcept
	{
		return sizeof(table_header) + count * sizeof(Entry);
	}
}
