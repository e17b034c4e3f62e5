#pragma once

// The address library file format, read from bytes alone: no file system, no
// Windows, no logging, so the same code builds natively for sanitizers and fuzzers.
// Callers turn the error values into the messages of Messages.h.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <string_view>
#include <type_traits>
#include <vector>

#include "REL/Version.h"

namespace REL::database
{
	/// The only format this reader understands; messages call it the compiled version.
	inline constexpr std::uint32_t supported_format = 2;

	/// Bytes the header takes before the name.
	inline constexpr std::size_t header_prefix_size = 24;

	/// Longest name kept; the rest of a longer name is consumed and dropped.
	inline constexpr std::size_t max_name_length = 19;

	/// One decoded pair at full width, as tools and tests see the table: the table
	/// itself holds 4-byte index slots or 8-byte Pairs. The layout has no padding,
	/// so rows compare byte for byte.
	struct Entry
	{
		std::uint64_t id;
		std::uint64_t offset;
	};
	static_assert(sizeof(Entry) == 16);
	static_assert(offsetof(Entry, id) == 0);
	static_assert(offsetof(Entry, offset) == 8);
	static_assert(std::is_trivially_destructible_v<Entry> && std::is_trivially_copyable_v<Entry>);

	/// One pair as the offset table keeps it when the ids are too sparse for a
	/// direct index: half the bytes of an Entry, so half the pages to fault in.
	struct Pair
	{
		std::uint32_t id;
		std::uint32_t offset;
	};
	static_assert(sizeof(Pair) == 8);
	static_assert(offsetof(Pair, id) == 0);
	static_assert(offsetof(Pair, offset) == 4);

	/// The largest id the offset table holds.
	inline constexpr std::uint64_t max_table_id = 0xFFFF'FFFF;
	/// The largest offset it holds: a slot of the direct index keeps offset + 1, and
	/// 0 marks an id the file does not have.
	inline constexpr std::uint64_t max_table_offset = 0xFFFF'FFFE;

	/// Slots of the direct index for a file of count entries at most: ids from 0 to
	/// twice the count fit, in no more bytes than count pairs take. A file whose ids
	/// run higher gets the table of pairs.
	[[nodiscard]] constexpr std::uint64_t index_capacity(std::uint64_t count) noexcept
	{
		return 2 * count;
	}

	/// Bytes of the offset table's body for count entries: room for either form.
	[[nodiscard]] constexpr std::uint64_t table_body_size(std::uint64_t count) noexcept
	{
		return count * sizeof(Pair);
	}
	static_assert(index_capacity(1) * sizeof(std::uint32_t) == table_body_size(1));

	enum class error
	{
		none,
		truncated,           ///< the bytes end before the header or the entries do
		unsupported_format,  ///< the format field is not supported_format
		unhandled_type,      ///< a type byte with an identifier code of 8 to 15
		zero_pointer_size,   ///< a scaled entry in a file whose pointer size is 0
		id_too_large,        ///< an id above what the offset table holds
		offset_too_large,    ///< an offset above max_table_offset
	};

	/// A bounded little-endian cursor: every read checks the bytes left and never
	/// moves past the end.
	class reader
	{
	public:
		constexpr reader() noexcept = default;
		constexpr explicit reader(std::span<const std::uint8_t> bytes) noexcept :
			_bytes(bytes)
		{}

		[[nodiscard]] constexpr std::size_t position() const noexcept { return _position; }
		[[nodiscard]] constexpr std::size_t remaining() const noexcept { return _bytes.size() - _position; }
		[[nodiscard]] constexpr std::span<const std::uint8_t> rest() const noexcept { return _bytes.subspan(_position); }

		/// \brief Reads an unsigned little-endian integer of length bytes (at most 8).
		[[nodiscard]] constexpr bool read(std::uint64_t& value, std::size_t length) noexcept
		{
			if (remaining() < length) {
				return false;
			}
			value = 0;
			for (std::size_t i = 0; i < length; ++i) {
				value |= static_cast<std::uint64_t>(_bytes[_position + i]) << (8 * i);
			}
			_position += length;
			return true;
		}

		[[nodiscard]] constexpr bool read32(std::uint32_t& value) noexcept
		{
			std::uint64_t wide = 0;
			const bool ok = read(wide, 4);
			value = static_cast<std::uint32_t>(wide);
			return ok;
		}

		/// \brief Moves past count bytes, copying the first min(count, size) into out.
		[[nodiscard]] bool take(std::size_t count, char* out, std::size_t size) noexcept
		{
			if (remaining() < count) {
				return false;
			}
			const std::size_t kept = count < size ? count : size;
			if (kept != 0) {
				std::memcpy(out, _bytes.data() + _position, kept);
			}
			_position += count;
			return true;
		}

		constexpr void advance(std::size_t count) noexcept { _position += count; }

	private:
		std::span<const std::uint8_t> _bytes;
		std::size_t _position{ 0 };
	};

	/// The file's header as the plugin keeps it.
	struct header_t
	{
		/// \brief Reads the header fields in file order. On unsupported_format only
		/// format is filled; on truncated the fields read so far are.
		[[nodiscard]] error read(reader& input) noexcept;

		[[nodiscard]] std::string_view name_view() const noexcept { return { name, name_length }; }

		char name[max_name_length + 1]{};
		Version version{};
		std::uint32_t pointer_size{ 0 };
		std::uint32_t address_count{ 0 };

		// Kept for the tools and the messages; the plugin needs only the four above.
		std::uint32_t format{ 0 };
		std::uint32_t name_length{ 0 };         ///< bytes kept in name
		std::uint32_t stored_name_length{ 0 };  ///< N as the file gives it
	};

	struct unpack_result
	{
		error code{ error::none };
		std::size_t decoded{ 0 };      ///< entries written before the error, all on success
		bool ascending{ true };        ///< ids never go down: the table needs no sort
		bool strictly_ascending{ true };  ///< and never repeat
		/// With id_too_large or offset_too_large: the value that does not fit (the
		/// entry is number `decoded`, counted from 0).
		std::uint64_t refused{ 0 };
		/// Into a direct index: the largest id written.
		std::uint64_t largest_id{ 0 };
	};

	/// \brief True when the bytes left could hold the header's entries: each takes at
	/// least its type byte. Lets a caller refuse a huge count before reserving room.
	[[nodiscard]] constexpr bool entries_may_fit(const header_t& header, std::size_t remaining) noexcept
	{
		return header.address_count <= remaining;
	}

	/// \brief Decodes table.size() packed entries from input into table, checking while
	/// it goes whether the ids come sorted. Stops at the first error.
	[[nodiscard]] unpack_result unpack(reader& input, const header_t& header, std::span<Entry> table) noexcept;

	/// \brief Decodes the entries into a direct index: slots[id] = offset + 1. An id
	/// past the slots ends it with id_too_large (the file wants the table of pairs).
	/// The slots must be zero.
	[[nodiscard]] unpack_result unpack_index(reader& input, const header_t& header, std::span<std::uint32_t> slots,
		std::atomic<std::size_t>* progress = nullptr) noexcept;

	/// \brief Decodes table.size() entries into pairs, unsorted.
	[[nodiscard]] unpack_result unpack_pairs(reader& input, const header_t& header, std::span<Pair> table,
		std::atomic<std::size_t>* progress = nullptr) noexcept;

	/// \brief Sorts the table ascending by id unless it already is, then tells whether
	/// its ids are distinct.
	bool make_sorted(std::span<Entry> table, const unpack_result& decoded) noexcept;
	bool make_sorted(std::span<Pair> table, const unpack_result& decoded) noexcept;

	/// \brief Binary search of a sorted table; nullptr when no entry has the id.
	[[nodiscard]] const Entry* find(std::span<const Entry> table, std::uint64_t id) noexcept;
	[[nodiscard]] const Pair* find(std::span<const Pair> table, std::uint64_t id) noexcept;

	/// The offset table as its users read it: a direct index of offset + 1 by id, or,
	/// for a file whose ids run too high for one, pairs sorted by id.
	struct table_view
	{
		std::span<const std::uint32_t> index;  ///< empty: the pairs hold the table
		std::span<const Pair> pairs;

		[[nodiscard]] bool empty() const noexcept { return index.empty() && pairs.empty(); }

		/// \brief The offset of an id; false when the table lacks it.
		[[nodiscard]] bool find(std::uint64_t id, std::uint64_t& offset) const noexcept
		{
			if (!index.empty()) {
				const std::uint32_t slot = id < index.size() ? index[static_cast<std::size_t>(id)] : 0;
				offset = std::uint64_t{ slot } - 1;
				return slot != 0;
			}
			const Pair* pair = database::find(pairs, id);
			offset = pair ? pair->offset : 0;
			return pair != nullptr;
		}

		/// \brief Every entry, ascending by id.
		[[nodiscard]] std::vector<Entry> entries() const;
	};

	/// \brief Builds the offset table for the file's entries into body, which is
	/// table_body_size(count) zeroed bytes aligned for Pair: the direct index when
	/// every id fits it, else the pairs, sorted. On success view is the table in body.
	/// Progress, when given, follows the bytes of body written so far.
	[[nodiscard]] unpack_result build_table(reader& input, const header_t& header, std::span<std::uint8_t> body,
		table_view& view, std::atomic<std::size_t>* progress = nullptr) noexcept;
}
