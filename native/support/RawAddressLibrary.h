#pragma once

// Address library files written byte by byte, for the native tests and the seed
// corpus: a header for game version 1.7.36.0 and entries with any type byte,
// including ones the encoder would never choose.

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

namespace raw
{
	using Bytes = std::vector<std::uint8_t>;

	inline void Put(Bytes& out, std::uint64_t value, std::size_t length)
	{
		for (std::size_t i = 0; i < length; ++i) {
			out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
		}
	}

	inline Bytes Header(std::uint32_t pointerSize, std::uint32_t count, std::string_view name = "Starfield.exe",
		std::uint32_t format = 2)
	{
		Bytes out;
		Put(out, format, 4);
		for (const std::uint32_t part : { 1u, 7u, 36u, 0u }) {
			Put(out, part, 4);
		}
		Put(out, name.size(), 4);
		out.insert(out.end(), name.begin(), name.end());
		Put(out, pointerSize, 4);
		Put(out, count, 4);
		return out;
	}

	inline constexpr std::size_t kOperandLength[8] = { 8, 0, 1, 1, 2, 2, 2, 4 };

	/// \brief One entry: the type byte, then as many operand bytes as its codes take.
	inline void Entry(Bytes& out, unsigned type, std::uint64_t idOperand, std::uint64_t offsetOperand)
	{
		out.push_back(static_cast<std::uint8_t>(type));
		Put(out, idOperand, kOperandLength[type & 0x07]);
		Put(out, offsetOperand, kOperandLength[(type >> 4) & 0x07]);
	}
}
