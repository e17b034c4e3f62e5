#pragma once

// The address library file format, read from bytes alone: no file system, no
// Windows, no logging, so the same code builds natively for sanitizers and fuzzers.
// Callers turn the error values into the messages of Messages.h.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <string_view>
#include <type_traits>

#include "REL/Version.h"

namespace REL::database
{
	/// The only format this reader understands; messages call it the compiled version.
	inline constexpr std::uint32_t supported_format = 2;

	/// Bytes the header takes before the name.
	inline constexpr std::size_t header_prefix_size = 24;

	/// Longest name kept; the rest of a longer name is consumed and dropped.
	inline constexpr std::size_t max_name_length = 19;

	/// One decoded pair as it lies in the shared offset table, which every user of
	/// the table maps: the layout is fixed, and the type must need no destructor.
	struct Entry
	{
		std::uint64_t id;
		std::uint64_t offset;
	};
	static_assert(sizeof(Entry) == 16);
	static_assert(offsetof(Entry, id) == 0);
	static_assert(offsetof(Entry, offset) == 8);
	static_assert(std::is_trivially_destructible_v<Entry> && std::is_trivially_copyable_v<Entry>);

	enum class error
	{
		none,
		truncated,           ///< the bytes end before the header or the entries do
		unsupported_format,  ///< the format field is not supported_format
		unhandled_type,      ///< a type byte with an identifier code of 8 to 15
		zero_pointer_size,   ///< a scaled entry in a file whose pointer size is 0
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

	/// \brief Sorts the table ascending by id unless it already is, then tells whether
	/// its ids are distinct.
	bool make_sorted(std::span<Entry> table, const unpack_result& decoded) noexcept;

	/// \brief Binary search of a sorted table; nullptr when no entry has the id.
	[[nodiscard]] const Entry* find(std::span<const Entry> table, std::uint64_t id) noexcept;
}
