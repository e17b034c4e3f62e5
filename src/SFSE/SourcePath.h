#pragma once

#include <string>
#include <string_view>

namespace SFSE::detail
{
	/// \brief A source file path as a fatal report shows it: lexically normalised,
	/// with forward slashes, and cut after the leftmost folder named include or src.
	[[nodiscard]] std::string TrimSourcePath(std::string_view fileName);
}
