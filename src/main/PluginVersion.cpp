#include "SFSE/Interfaces.h"

// The host reads this record by its export name before it calls anything, so it
// is constant data fixed at build time. Bit 1 of both flag words tells the host
// that every game address comes from the address library and that the plugin
// does not depend on any particular game build's data layouts.
extern "C" __declspec(dllexport) constinit const SFSE::PluginVersionRecord SFSEPlugin_Version{
	.record_version = 1,
	.plugin_version = 0x00020000,
	.plugin_name = "quiet-lobby-kit",
	.author_name = "Ardun",
	.address_flags = 1u << 1,
	.structure_flags = 1u << 1,
	.compatible_game_versions = {},
	.minimum_host_version = 0,
	.reserved_a = 0,
	.reserved_b = 0,
};
