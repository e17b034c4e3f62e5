#pragma once

// The texts the address library reports, shared by the plugin and the addrlib
// tool so that both say the same thing about the same file.

#include <cstdint>
#include <string>
#include <string_view>

#include "REL/Version.h"

namespace REL::database::messages
{
	inline constexpr std::string_view open_failed = "failed to open address library file";
	inline constexpr std::string_view map_name_failed = "Failed to generate memory map name.";
	inline constexpr std::string_view mapping_failed = "failed to create shared mapping";
	inline constexpr std::string_view unhandled_type = "unhandled type";
	// A pointer size of 0 leaves a scaled offset without a scale: refused rather
	// than divided by.
	inline constexpr std::string_view zero_pointer_size =
		"Address library has a pointer size of 0 but uses scaled offsets, so its offsets cannot be decoded.";

	[[nodiscard]] std::string file_not_found(std::string_view path);
	[[nodiscard]] std::string unsupported_format(std::uint32_t format);
	[[nodiscard]] std::string version_mismatch(const Version& readIn);
	[[nodiscard]] std::string locate_failed(std::string_view fileName, const Version& gameVersion, std::string_view platformName);
	[[nodiscard]] std::string id_not_found(std::uint64_t id);

	/// \brief The name of the shared offset table for a game version and platform
	/// number, in this build's table layout.
	[[nodiscard]] std::string mapping_name(const Version& gameVersion, std::int32_t platform);
}
