#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "Options.h"

namespace standin
{
	/// \brief The identifier/offset pairs of the stand-in's own address library,
	/// sorted ascending by identifier: the real ones among a few thousand decoys.
	[[nodiscard]] std::vector<std::pair<std::uint64_t, std::uint64_t>> AddressLibraryPairs();

	/// \brief Puts the address library in place as the options ask and prints
	/// what it did. False when it could not.
	[[nodiscard]] bool PrepareAddressLibrary(const Options& options);
}
