#pragma once

// The texts the address library reports, shared by the plugin and the addrlib
// tool so that both say the same thing about the same file, and what a player
// can do about each, which the plugin's box shows under it.

#include <cstddef>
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
	/// \brief An entry (counted from 0) whose id or offset the offset table cannot hold.
	[[nodiscard]] std::string id_too_large(std::uint64_t id, std::size_t entry);
	[[nodiscard]] std::string offset_too_large(std::uint64_t offset, std::size_t entry);
	/// What a game did about the table after the lock wait ended.
	enum class table_outcome
	{
		built,     ///< decoded its own file into a table of its own
		attached,  ///< used the finished table under the name
		none,      ///< neither: its file or the table was refused, as the report after says
	};
	/// \brief What a game did when another held the table's lock past the wait.
	[[nodiscard]] std::string lock_wait_ended(std::uint32_t seconds, table_outcome outcome);

	/// \brief The name of the shared offset table for a game version and platform
	/// number, in this build's table layout.
	[[nodiscard]] std::string mapping_name(const Version& gameVersion, std::int32_t platform);
}

namespace REL::database::advice
{
	/// \brief For a file that is not there: the very file the game version needs,
	/// and where it goes.
	[[nodiscard]] std::string install_library(const Version& gameVersion, std::string_view fileName);

	/// \brief For a file made for another game version: both versions, so that the
	/// player sees which way it is off, and the very file the game needs instead.
	[[nodiscard]] std::string replace_library(const Version& fileVersion, const Version& gameVersion, std::string_view fileName);

	/// \brief For a file that is there but ends before its header or its entries
	/// do (an empty file, a download cut short): the message above it speaks of a
	/// missing file, so this line says it is there and damaged.
	[[nodiscard]] std::string damaged_library(const Version& gameVersion, std::string_view fileName);

	// A file that is damaged, cut short, made for another game version, or lacks an
	// identifier the plugin needs: a fresh download fixes the first three; for the
	// last the address library has not caught up with the game yet.
	inline constexpr std::string_view reinstall_library =
		"Reinstall the address library for your game version; if it persists, the address library is older than the game.";
	inline constexpr std::string_view other_kind =
		"Install the Address Library for SFSE Plugins for your game version; if it persists, look for an update of the plugin.";
	inline constexpr std::string_view unreadable_file =
		"Check that the address library in Data\\SFSE\\Plugins is a file, not a folder, and that no antivirus or permission "
		"keeps it from being read; then start the game again.";
	inline constexpr std::string_view shared_memory =
		"Close other programs and start the game again; if it persists, restart Windows, or let Windows manage the size of its "
		"paging file.";
}
