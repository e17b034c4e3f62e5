#include <cstddef>
#include <iterator>

#include "REL/ID/KnownOffsets.h"
#include "REL/Version.h"
#include "ReleaseVersion.h"
#include "SFSE/Interfaces.h"

namespace
{
	// The host's bits, as it reads them.
	constexpr std::uint32_t address_library = 1u << 1;
	constexpr std::uint32_t layout_as_shipped = 1u << 1;  // 1.7.x
	constexpr std::uint32_t layout_1_8_86 = 1u << 2;
	constexpr std::uint32_t layout_1_14_70 = 1u << 3;

	// The release's version, from the one place it is written; the host prints it
	// packed, so every part must survive the packing.
	constexpr REL::Version plugin_version{ QLK_VERSION_MAJOR, QLK_VERSION_MINOR, QLK_VERSION_PATCH, QLK_VERSION_BUILD };
	static_assert(REL::Version::from_packed(plugin_version.pack()) == plugin_version,
		"the release's version fits the record's packed form");

	constexpr std::size_t game_version_slots = std::size(SFSE::PluginVersionRecord{}.compatible_game_versions);
	// The host reads the list up to its first zero: a full list has no room for one more game.
	static_assert(std::size(REL::known_offsets_table) <= game_version_slots,
		"the record's game version list holds every game of the known-offsets table");

	consteval SFSE::PluginVersionRecord MakeRecord()
	{
		SFSE::PluginVersionRecord record{
			.record_version = 1,
			.plugin_version = plugin_version.pack(),
			.plugin_name = "quiet-lobby-kit",
			.author_name = "Ardun",
			// Claims that every game address comes from the address library: true for
			// every game up to 1.14.74. The new generation's library (the host's bit 4)
			// is not claimed: the plugin never reads it, and claiming it would make the
			// host load the plugin on new games it has no offsets for.
			.address_flags = address_library,
			// Claims that the plugin works with each of these layouts of the game's
			// structures: the records it touches (menu, movie value, pooled string,
			// settings collection) are the same in all three; what changed at 1.8.86
			// and 1.14.70 are the form classes, which it never touches.
			.structure_flags = layout_as_shipped | layout_1_8_86 | layout_1_14_70,
			// Hosts of the new generation accept neither claim above: they load the
			// plugin only on the games named here, which are the games it carries
			// offsets for.
			.compatible_game_versions = {},
			.minimum_host_version = 0,
			.reserved_a = 0,
			.reserved_b = 0,
		};
		std::size_t slot = 0;
		for (const auto& row : REL::known_offsets_table) {
			record.compatible_game_versions[slot++] = row.game.pack();
		}
		return record;
	}
}

// The host reads this record by its export name before it calls anything, so it
// is constant data fixed at build time.
extern "C" __declspec(dllexport) constinit const SFSE::PluginVersionRecord SFSEPlugin_Version = MakeRecord();
