#include "Encoder.h"

#include <limits>
#include <stdexcept>

namespace addrlib
{
	namespace
	{
		// One value's code and operand, chosen against the previous value of its kind.
		struct Choice
		{
			std::uint8_t code;
			std::uint8_t length;
			std::uint64_t operand;
		};

		// Shortest first; among codes of one length the relative ones come first, so
		// that a sorted table of near neighbours uses every code it can.
		[[nodiscard]] constexpr Choice choose(std::uint64_t previous, std::uint64_t value) noexcept
		{
			const std::uint64_t up = value - previous;  // wraps, as the reader's sum does
			const std::uint64_t down = previous - value;
			if (up == 1) {
				return { 1, 0, 0 };
			}
			if (up <= 0xFF) {
				return { 2, 1, up };
			}
			if (down <= 0xFF) {
				return { 3, 1, down };
			}
			if (up <= 0xFFFF) {
				return { 4, 2, up };
			}
			if (down <= 0xFFFF) {
				return { 5, 2, down };
			}
			if (value <= 0xFFFF) {
				return { 6, 2, value };
			}
			if (value <= 0xFFFF'FFFF) {
				return { 7, 4, value };
			}
			return { 0, 8, value };
		}

		void put(std::vector<std::uint8_t>& out, std::uint64_t value, std::size_t length)
		{
			for (std::size_t i = 0; i < length; ++i) {
				out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
			}
		}

		void put32(std::vector<std::uint8_t>& out, std::uint64_t value) { put(out, value, 4); }
	}

	std::vector<std::uint8_t> encode(const REL::Version& version, std::string_view name,
		std::uint32_t pointerSize, std::span<const Pair> pairs)
	{
		if (pairs.size() > std::numeric_limits<std::uint32_t>::max() ||
			name.size() > std::numeric_limits<std::uint32_t>::max()) {
			throw std::length_error("an address library holds at most 2^32-1 entries and name bytes");
		}

		std::vector<std::uint8_t> out;
		out.reserve(32 + name.size() + pairs.size() * 3);
		put32(out, 2);
		for (std::size_t part = 0; part < 4; ++part) {
			put32(out, version[part]);
		}
		put32(out, name.size());
		out.insert(out.end(), name.begin(), name.end());
		put32(out, pointerSize);
		put32(out, pairs.size());

		std::uint64_t previousId = 0;
		std::uint64_t previousOffset = 0;
		for (const auto& pair : pairs) {
			const Choice id = choose(previousId, pair.id);
			Choice offset = choose(previousOffset, pair.offset);
			bool scaled = false;
			if (pointerSize != 0 && pair.offset % pointerSize == 0) {
				// The reader scales the previous offset down and the result back up, so
				// only a whole multiple of the pointer size comes back exactly.
				const Choice inUnits = choose(previousOffset / pointerSize, pair.offset / pointerSize);
				if (inUnits.length < offset.length) {
					offset = inUnits;
					scaled = true;
				}
			}
			out.push_back(static_cast<std::uint8_t>(id.code | (offset.code << 4) | (scaled ? 0x80 : 0)));
			put(out, id.operand, id.length);
			put(out, offset.operand, offset.length);
			previousId = pair.id;
			previousOffset = pair.offset;
		}
		return out;
	}
}
