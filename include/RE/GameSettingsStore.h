#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

// The game's settings store as the game lays it out in its own memory. Nothing here
// is created, linked or freed by the plugin: the records are used in place through
// pointers, so every field the plugin touches has its offset pinned below.

namespace RE
{
	/// The kind of a setting, given by the first character of its name. The codes
	/// are the game's; only Bool, UInt and String are ever written by the plugin.
	enum class GameSettingKind : std::uint32_t
	{
		None = 0,
		Bool = 1,
		Char = 2,
		Hex = 3,
		Int = 4,
		UInt = 5,
		Float = 6,
		String = 7,
		Rgb = 8,
		Rgba = 9,
	};

	struct GameSettingEntry
	{
		/// \brief The kind that the name's first byte gives; worked out anew on each call.
		[[nodiscard]] GameSettingKind Kind() const noexcept;

		// The game reads a boolean or a 32-bit integer from the low bytes of the
		// value and may keep other data in the rest, so a write covers only the
		// bytes of its kind.

		/// \brief Writes a boolean into the first byte of the value.
		void SetBool(bool flag) noexcept
		{
			const std::uint8_t byte = flag ? 1 : 0;
			std::memcpy(&value, &byte, sizeof(byte));
		}

		/// \brief Writes an unsigned 32-bit integer into the first four bytes of the value.
		void SetUInt(std::uint32_t number) noexcept { std::memcpy(&value, &number, sizeof(number)); }

		/// \brief Points the value at a text; the text then belongs to the game.
		void SetText(char* text) noexcept { std::memcpy(&value, &text, sizeof(text)); }

		std::byte unused00[8];
		std::uint64_t value;
		std::byte unused10[8];
		const char* name;  // may be null
	};
	static_assert(offsetof(GameSettingEntry, value) == 0x08);
	static_assert(offsetof(GameSettingEntry, name) == 0x18);
	static_assert(sizeof(GameSettingEntry) == 0x20);

	struct GameSettingListNode
	{
		GameSettingEntry* setting;
		GameSettingListNode* next;  // null in the last node
	};
	static_assert(offsetof(GameSettingListNode, setting) == 0x00);
	static_assert(offsetof(GameSettingListNode, next) == 0x08);
	static_assert(sizeof(GameSettingListNode) == 0x10);

	struct GameSettingsStore
	{
		/// \brief The game's store: the pointer held by the variable that identifier
		/// 885862 names, resolved anew on each call. Null while the game has none.
		[[nodiscard]] static GameSettingsStore* Instance();

		/// \brief The setting nearest the head whose whole name equals the one asked
		/// for, byte for byte, section included; null when none does.
		[[nodiscard]] GameSettingEntry* Find(std::string_view wanted) const noexcept;

		std::byte unused000[0x118];
		// The head node lies inside the store; the list is empty when both its
		// fields are null.
		GameSettingListNode settings;
	};
	static_assert(offsetof(GameSettingsStore, settings) == 0x118);
}
