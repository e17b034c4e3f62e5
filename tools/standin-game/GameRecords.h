#pragma once

// The game's records as the stand-in builds them. Kept separate from the
// plugin's headers so that a layout mistake on either side shows in a run.

#include <cstddef>
#include <cstdint>
#include <type_traits>

namespace standin::game
{
	struct SettingEntry
	{
		std::uint64_t header;  // the game's own; filled with a pattern
		std::uint64_t value;
		std::uint64_t extra;   // the game's own; filled with a pattern
		const char* name;
	};
	static_assert(offsetof(SettingEntry, value) == 0x08);
	static_assert(offsetof(SettingEntry, name) == 0x18);
	static_assert(sizeof(SettingEntry) == 0x20);

	struct SettingListNode
	{
		SettingEntry* setting;
		SettingListNode* next;
	};
	static_assert(offsetof(SettingListNode, setting) == 0x00);
	static_assert(offsetof(SettingListNode, next) == 0x08);
	static_assert(sizeof(SettingListNode) == 16);

	struct SettingsStore
	{
		std::uint8_t unused[0x118];
		SettingListNode settings;
		std::uint64_t tail;
	};
	static_assert(offsetof(SettingsStore, settings) == 0x118);

	struct MovieObjectAccess
	{
		std::uint64_t magic;
		const char* label;
	};

	struct MovieValue
	{
		std::uint64_t head[2];
		MovieObjectAccess* objectAccess;
		std::uint32_t typeWord;
		std::uint32_t padding;
		void* objectData;
		std::uint64_t tail;
	};
	static_assert(offsetof(MovieValue, objectAccess) == 0x10);
	static_assert(offsetof(MovieValue, typeWord) == 0x18);
	static_assert(offsetof(MovieValue, objectData) == 0x20);
	static_assert(sizeof(MovieValue) == 48);
	static_assert(std::is_trivially_copyable_v<MovieValue>);

	inline constexpr std::uint32_t kKindMask = 0x8F;
	inline constexpr std::uint32_t kDisplayObjectKind = 0x0A;
	inline constexpr std::uint32_t kManagedBit = 0x40;

	struct PooledStringEntry
	{
		std::uint64_t unused;
		std::uint64_t linkOrLength;
		std::uint32_t unused2;
		std::uint8_t flags;
		std::uint8_t unused3[3];
		char text[1];  // the text runs on past the record
	};
	static_assert(offsetof(PooledStringEntry, linkOrLength) == 0x08);
	static_assert(offsetof(PooledStringEntry, flags) == 0x14);
	static_assert(offsetof(PooledStringEntry, text) == 0x18);

	inline constexpr std::uint8_t kProxyFlag = 0x02;

	struct GameMenu
	{
		std::uint8_t unused[0x58];
		MovieValue rootValue;
		std::uint8_t unused2[0x28];
		PooledStringEntry* menuName;
		std::uint64_t tail;
	};
	static_assert(offsetof(GameMenu, rootValue) == 0x58);
	static_assert(offsetof(GameMenu, rootValue) + offsetof(MovieValue, objectAccess) == 0x68);
	static_assert(offsetof(GameMenu, rootValue) + offsetof(MovieValue, typeWord) == 0x70);
	static_assert(offsetof(GameMenu, rootValue) + offsetof(MovieValue, objectData) == 0x78);
	static_assert(offsetof(GameMenu, menuName) == 0xB0);

	// The three movie functions, called by the plugin through their addresses.
	using ReadMemberFunction = bool (*)(MovieObjectAccess*, void*, const char*, MovieValue*, bool);
	using CallMethodFunction = bool (*)(MovieObjectAccess*, void*, MovieValue*, const char*, const MovieValue*, std::uint64_t, bool);
	using ReleaseValueFunction = void (*)(MovieObjectAccess*, MovieValue*, void*);
}
