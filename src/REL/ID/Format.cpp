#include "REL/ID/Format.h"

#include <algorithm>
#include <array>
#include <bit>

namespace REL::database
{
	error header_t::read(reader& input) noexcept
	{
		if (!input.read32(format)) {
			return error::truncated;
		}
		if (format != supported_format) {
			return error::unsupported_format;
		}
		for (std::size_t part = 0; part < 4; ++part) {
			std::uint32_t value = 0;
			if (!input.read32(value)) {
				return error::truncated;
			}
			version[part] = static_cast<Version::value_type>(value);
		}
		if (!input.read32(stored_name_length)) {
			return error::truncated;
		}
		// The name is never used, so a long one is cut, but every byte of it is
		// consumed: the pointer size follows the whole name.
		if (!input.take(stored_name_length, name, max_name_length)) {
			return error::truncated;
		}
		name_length = std::min<std::uint32_t>(stored_name_length, max_name_length);
		name[name_length] = '\0';
		if (!input.read32(pointer_size) || !input.read32(address_count)) {
			return error::truncated;
		}
		return error::none;
	}

	namespace
	{
		// Every code as arithmetic on the previous value, so the hot loop has no
		// branch on the code: value = (previous & keep) + (+/-)operand + plus.
		struct Code
		{
			std::uint32_t length;
			std::uint64_t mask;
			std::uint64_t keep;
			std::uint64_t negate;
			std::uint64_t plus;
		};

		constexpr std::uint64_t all = ~std::uint64_t{ 0 };

		constexpr Code codes[8] = {
			{ 8, all, 0, 0, 0 },                 // the operand
			{ 0, 0, all, 0, 1 },                 // previous + 1
			{ 1, 0xFF, all, 0, 0 },              // previous + operand
			{ 1, 0xFF, all, all, 0 },            // previous - operand
			{ 2, 0xFFFF, all, 0, 0 },            // previous + operand
			{ 2, 0xFFFF, all, all, 0 },          // previous - operand
			{ 2, 0xFFFF, 0, 0, 0 },              // the operand
			{ 4, 0xFFFF'FFFF, 0, 0, 0 },         // the operand
		};

		// Whole entry length per type byte, so the walk to the next entry is one
		// load and one add: that chain bounds the decoding speed.
		constexpr auto entry_lengths = [] {
			std::array<std::uint8_t, 256> lengths{};
			for (std::size_t type = 0; type < 256; ++type) {
				lengths[type] = static_cast<std::uint8_t>(1 + codes[type & 7].length + codes[(type >> 4) & 7].length);
			}
			return lengths;
		}();

		[[nodiscard]] constexpr std::uint64_t apply(const Code& code, std::uint64_t previous, std::uint64_t operand) noexcept
		{
			return (previous & code.keep) + ((operand ^ code.negate) - code.negate) + code.plus;
		}

		// The longest entry: type byte and two 8-byte operands. While this much is
		// left, operands are loaded whole and masked, without bounds checks.
		constexpr std::ptrdiff_t longest_entry = 17;

		[[nodiscard]] inline std::uint64_t load64(const std::uint8_t* at) noexcept
		{
			std::uint64_t value;
			std::memcpy(&value, at, sizeof(value));
			if constexpr (std::endian::native == std::endian::big) {
				value = __builtin_bswap64(value);
			}
			return value;
		}

		// The real files use a pointer size of 8: a shift instead of a division
		// per scaled entry keeps decoding near the cost of writing the table.
		struct power_of_two_scale
		{
			unsigned shift;
			static constexpr bool usable = true;
			[[nodiscard]] std::uint64_t down(std::uint64_t value, bool scaled) const noexcept { return value >> (scaled ? shift : 0); }
			[[nodiscard]] std::uint64_t up(std::uint64_t value, bool scaled) const noexcept { return value << (scaled ? shift : 0); }
		};

		struct any_scale
		{
			std::uint64_t size;
			[[nodiscard]] bool allows(bool scaled) const noexcept { return !scaled || size != 0; }
			[[nodiscard]] std::uint64_t down(std::uint64_t value, bool scaled) const noexcept { return scaled ? value / size : value; }
			[[nodiscard]] std::uint64_t up(std::uint64_t value, bool scaled) const noexcept { return scaled ? value * size : value; }
		};

		struct state
		{
			std::uint64_t id{ 0 };
			std::uint64_t offset{ 0 };
		};

		template <class Scale>
		[[nodiscard]] bool allows(const Scale& scale, bool scaled) noexcept
		{
			if constexpr (std::is_same_v<Scale, any_scale>) {
				return scale.allows(scaled);
			} else {
				return true;
			}
		}

		// One entry with every read bounds-checked, in the order the format gives:
		// type, identifier operand, then the offset operand.
		template <class Scale>
		[[nodiscard]] error step_checked(reader& input, state& previous, const Scale& scale) noexcept
		{
			std::uint64_t type = 0;
			if (!input.read(type, 1)) {
				return error::truncated;
			}
			if ((type & 0x0F) >= 8) {
				return error::unhandled_type;
			}
			const Code& idCode = codes[type & 0x07];
			std::uint64_t operand = 0;
			if (!input.read(operand, idCode.length)) {
				return error::truncated;
			}
			const std::uint64_t id = apply(idCode, previous.id, operand);

			const bool scaled = (type & 0x80) != 0;
			if (!allows(scale, scaled)) {
				return error::zero_pointer_size;
			}
			const Code& offsetCode = codes[(type >> 4) & 0x07];
			if (!input.read(operand, offsetCode.length)) {
				return error::truncated;
			}
			previous.offset = scale.up(apply(offsetCode, scale.down(previous.offset, scaled), operand), scaled);
			previous.id = id;
			return error::none;
		}

		template <class Scale>
		[[nodiscard]] unpack_result unpack_with(reader& input, std::span<Entry> table, const Scale& scale) noexcept
		{
			unpack_result result;
			state previous;
			const std::size_t count = table.size();
			Entry* const out = table.data();
			bool ascending = true;
			bool strict = true;

			const auto record = [&](std::size_t index, std::uint64_t before) noexcept {
				ascending &= previous.id >= before;
				strict &= previous.id > before;
				out[index] = { previous.id, previous.offset };
			};

			std::size_t index = 0;
			// The first entry has nothing to be sorted against.
			if (count != 0) {
				if (const auto code = step_checked(input, previous, scale); code != error::none) {
					result.code = code;
					return result;
				}
				out[0] = { previous.id, previous.offset };
				index = 1;
			}

			const auto whole = input.rest();
			const std::uint8_t* at = whole.data();
			const std::uint8_t* const end = at + whole.size();
			for (; index < count && end - at >= longest_entry; ++index) {
				const std::uint32_t type = at[0];
				const std::uint8_t* const next = at + entry_lengths[type];
				if (type & 0x08) [[unlikely]] {
					result.code = error::unhandled_type;
					break;
				}
				const bool scaled = (type & 0x80) != 0;
				if (!allows(scale, scaled)) [[unlikely]] {
					result.code = error::zero_pointer_size;
					break;
				}
				const Code& idCode = codes[type & 0x07];
				const Code& offsetCode = codes[(type >> 4) & 0x07];
				const std::uint64_t before = previous.id;
				previous.id = apply(idCode, before, load64(at + 1) & idCode.mask);
				const std::uint8_t* const offsetAt = at + 1 + idCode.length;
				previous.offset = scale.up(apply(offsetCode, scale.down(previous.offset, scaled), load64(offsetAt) & offsetCode.mask), scaled);
				at = next;
				record(index, before);
			}
			input.advance(static_cast<std::size_t>(at - whole.data()));

			if (result.code == error::none) {
				for (; index < count; ++index) {
					const std::uint64_t before = previous.id;
					if (const auto code = step_checked(input, previous, scale); code != error::none) {
						result.code = code;
						break;
					}
					record(index, before);
				}
			}
			result.decoded = index;
			result.ascending = ascending;
			result.strictly_ascending = strict;
			return result;
		}
	}

	unpack_result unpack(reader& input, const header_t& header, std::span<Entry> table) noexcept
	{
		const std::uint32_t size = header.pointer_size;
		if (size != 0 && std::has_single_bit(size)) {
			return unpack_with(input, table, power_of_two_scale{ static_cast<unsigned>(std::countr_zero(size)) });
		}
		return unpack_with(input, table, any_scale{ size });
	}

	bool make_sorted(std::span<Entry> table, const unpack_result& decoded) noexcept
	{
		if (decoded.ascending) {
			return decoded.strictly_ascending;
		}
		std::sort(table.begin(), table.end(), [](const Entry& left, const Entry& right) noexcept { return left.id < right.id; });
		return std::adjacent_find(table.begin(), table.end(), [](const Entry& left, const Entry& right) noexcept { return left.id == right.id; }) == table.end();
	}

	const Entry* find(std::span<const Entry> table, std::uint64_t id) noexcept
	{
		// A lower bound without a branch on the comparison: in a table of 13 MB each
		// step is a cache miss, and a mispredicted branch on top of it would double
		// the cost. The two entries the next step may read are fetched early.
		if (table.empty()) {
			return nullptr;
		}
		const Entry* first = table.data();
		std::size_t length = table.size();
		while (length > 1) {
			const std::size_t half = length / 2;
			__builtin_prefetch(first + half / 2);
			__builtin_prefetch(first + half + half / 2);
			first = first[half].id < id ? first + half : first;
			length -= half;
		}
		first += first->id < id;
		return first != table.data() + table.size() && first->id == id ? first : nullptr;
	}
}
