/*
 * Turns the facts of an address library load or lookup into finished text: messages that say what
 * went wrong, advice that says what to install, and the name under which processes find the shared
 * offset table. Each function depends only on its arguments and compiled-in constants, and returns
 * a new string without logging, showing a box or ending the process. Paths come in as narrow text,
 * while the loader works with wide ones, so a caller converts them first.
 */
#include "REL/ID/Messages.h"

#include <fmt/format.h>

#include "REL/ID/Format.h"
#include "REL/ID/SharedTable.h"

namespace REL::database::messages
{
	std::string file_not_found(std::string_view path)
	{
		return fmt::format("Failed to find address library file: \n{}", path);
	}

	std::string unsupported_format(std::uint32_t format)
	{
		// Placeholders are filled by position: the file's format comes first, then the one this
		// code was compiled for.
		return fmt::format(
			"Unsupported address library format: {}\n"
			"Compiled IDDatabase version: {}\n"
			"This means this script extender plugin is incompatible with the address library available for this version of the game, and thus does not support it.",
			format, supported_format);
	}

	std::string version_mismatch(const Version& readIn)
	{
		return fmt::format("Address library version mismatch.\nRead-in: {}", readIn.text("."));
	}

	std::string locate_failed(std::string_view fileName, const Version& gameVersion, std::string_view platformName)
	{
		return fmt::format(
			"Failed to locate an appropriate address library with the path: {}\n"
			"This means you are either missing the address library for this specific version of the game or running on unsupported platform.\n"
			"Please continue to the mod page for address library to download an appropriate version or platform. \n"
			"If one is not available, then it is likely that address library has not yet added support for this version of the game or this platform.\n"
			"Current version: {}\n"
			"Current platform: {}",
			fileName, gameVersion.text("."), platformName);
	}

	std::string id_not_found(std::uint64_t id)
	{
		// The second number is the compiled-in format constant, not something read from the loaded
		// table.
		return fmt::format(
			"Failed to find the id within the address library: {}\n"
			"Compiled IDDatabase version: {}\n"
			"This means this script extender plugin is incompatible with the address library for this version of the game, and thus does not support it.",
			id, supported_format);
	}

	std::string id_too_large(std::uint64_t id, std::size_t entry)
	{
		// The entry counts from 0 but is shown from 1, so entry 0 reads as "entry 1". The limit is
		// the table's own constant, which keeps the text in step with it.
		return fmt::format(
			"Address library entry {} has the id {}, above {}, the largest this plugin's offset table holds, so the file cannot be used.",
			entry + 1, id, max_table_id);
	}

	std::string offset_too_large(std::uint64_t offset, std::size_t entry)
	{
		// The # in {:#x} adds the 0x prefix, so an offset of 4096 reads 0x1000; the entry number
		// stays decimal.
		return fmt::format(
			"Address library entry {} has the offset {:#x}, above {:#x}, the largest this plugin's offset table holds, so the file cannot be used.",
			entry + 1, offset, max_table_offset);
	}

	std::string lock_wait_ended(std::uint32_t seconds, table_outcome outcome)
	{
		// The last branch takes every outcome other than built and attached, so a value added to
		// the enum would be reported as a failure until it gets its own case.
		return fmt::format("another game has held the shared offset table's lock for over {} s, so this game {}", seconds,
			outcome == table_outcome::built    ? "builds an offset table of its own" :
			outcome == table_outcome::attached ? "uses the finished table it holds" :
												 "neither builds nor uses an offset table: the error that follows says why");
	}

	// Processes share a table only if they arrive at exactly the same name, so any change to the
	// text or its separators splits them. The platform goes in as its number: Steam, 0, gives
	// "-0-layout" before the layout number.
	std::string mapping_name(const Version& gameVersion, std::int32_t platform)
	{
		// The layout last: the parts before it are those the name is known by, and a
		// table of another layout simply has another name.
		return fmt::format("QuietLobbyKit-Offsets-v{}-{}-{}-layout{}", supported_format, gameVersion.text("-"), platform, table_layout);
	}
}

namespace REL::database::advice
{
	std::string install_library(const Version& gameVersion, std::string_view fileName)
	{
		return fmt::format("Install the address library for game version {} ({}) into Data\\SFSE\\Plugins.", gameVersion.short_text(),
			fileName);
	}

	std::string replace_library(const Version& fileVersion, const Version& gameVersion, std::string_view fileName)
	{
		// The game's version is passed twice, for the comparison and for the file to install. Both
		// parameters have the same type, so swapping them compiles and reverses the advice.
		return fmt::format("This address library file is for game version {}, but the game is {}: install the address library for game "
						   "version {} ({}) into Data\\SFSE\\Plugins in its place.",
			fileVersion.short_text(), gameVersion.short_text(), gameVersion.short_text(), fileName);
	}

	std::string damaged_library(const Version& gameVersion, std::string_view fileName)
	{
		return fmt::format("The address library file {} is there but damaged (empty or cut short): download the address library for "
						   "game version {} again and put it into Data\\SFSE\\Plugins in its place.",
			fileName, gameVersion.short_text());
	}
}
