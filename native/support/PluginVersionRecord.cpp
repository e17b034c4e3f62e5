// On Windows the plugin finds its exported version record through its own
// module; natively there is no module to ask, so the record's name is given here
// as the DLL's record carries it. Nothing natively reads the version, so the
// release's version is not written here a second time.
#include "SFSE/Interfaces.h"

namespace SFSE
{
	const PluginVersionRecord* FindPluginVersionRecord() noexcept
	{
		static constexpr PluginVersionRecord record{
			.record_version = 1,
			.plugin_version = 0,
			.plugin_name = "quiet-lobby-kit",
			.author_name = "",
			.address_flags = 0,
			.structure_flags = 0,
			.compatible_game_versions = {},
			.minimum_host_version = 0,
			.reserved_a = 0,
			.reserved_b = 0,
		};
		return &record;
	}
}
