#pragma once

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "REL/Version.h"

namespace addrlib
{
	struct Pair
	{
		std::uint64_t id;
		std::uint64_t offset;
	};

	/// \brief A format-2 address library file for the pairs, in the order given,
	/// using the shortest entry code the values allow (scaled where that is shorter).
	[[nodiscard]] std::vector<std::uint8_t> encode(const REL::Version& version, std::string_view name,
		std::uint32_t pointerSize, std::span<const Pair> pairs);
}
