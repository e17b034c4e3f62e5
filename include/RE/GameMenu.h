#pragma once

#include <cstddef>

#include "RE/MovieValue.h"
#include "RE/PooledStringEntry.h"

namespace RE
{
	/// The game's menu record, as the host hands it to the menu callback. The plugin
	/// only reads it.
	struct GameMenu
	{
		std::byte unused000[0x58];
		MovieValue root_value;  // the menu's root movie object
		std::byte unused088[0x28];
		const PooledStringEntry* menu_name;  // may be null
	};
	static_assert(offsetof(GameMenu, root_value) == 0x058);
	static_assert(offsetof(GameMenu, root_value) + offsetof(MovieValue, object_access) == 0x068);
	static_assert(offsetof(GameMenu, root_value) + offsetof(MovieValue, type_word) == 0x070);
	static_assert(offsetof(GameMenu, root_value) + offsetof(MovieValue, object_data) == 0x078);
	static_assert(offsetof(GameMenu, menu_name) == 0x0B0);
}
