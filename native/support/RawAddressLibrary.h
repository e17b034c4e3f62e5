#pragma once

// Address library files written byte by byte, for the native tests and the seed
// corpus: the reader tests' own header writer, for game version 1.7.36.0, and
// entries with any type byte, including ones the encoder would never choose.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "Fixtures.h"

namespace raw
{
	using fixture::Bytes;

	inline Bytes Header(std::uint32_t pointerSize, std::uint32_t count, std::string_view name = "Starfield.exe",
		std::uint32_t format = 2)
	{
		return fixture::header({ .format = format, .name = std::string(name), .pointerSize = pointerSize, .count = count });
	}

	inline constexpr std::size_t kOperandLength[8] = { 8, 0, 1, 1, 2, 2, 2, 4 };

	/// \brief One entry: the type byte, then as many operand bytes as its codes take.
	inline void Entry(Bytes& out, unsigned type, std::uint64_t idOperand, std::uint64_t offsetOperand)
	{
		out.push_back(static_cast<std::uint8_t>(type));
		fixture::put(out, idOperand, kOperandLength[type & 0x07]);
		fixture::put(out, offsetOperand, kOperandLength[(type >> 4) & 0x07]);
	}
}
