#include "RE/GameSettingsStore.h"

#include <cstring>

#include "REL/AddressId.h"
#include "REL/ID/KnownOffsets.h"

namespace RE
{
	GameSettingKind GameSettingEntry::Kind() const noexcept
	{
		if (name == nullptr) {
			return GameSettingKind::None;
		}
		// Only the string kind is also spelled in upper case; a capital B or U is
		// no kind the game knows.
		switch (name[0]) {
		case 'b':
			return GameSettingKind::Bool;
		case 'c':
			return GameSettingKind::Char;
		case 'h':
			return GameSettingKind::Hex;
		case 'i':
			return GameSettingKind::Int;
		case 'u':
			return GameSettingKind::UInt;
		case 'f':
			return GameSettingKind::Float;
		case 's':
		case 'S':
			return GameSettingKind::String;
		case 'r':
			return GameSettingKind::Rgb;
		case 'a':
			return GameSettingKind::Rgba;
		default:
			return GameSettingKind::None;
		}
	}

	GameSettingsStore* GameSettingsStore::Instance()
	{
		// The identifier names the game's variable that holds the store pointer,
		// not the store itself.
		const auto address = REL::AddressId(REL::ids::settings_collection).resolve();
		return *reinterpret_cast<GameSettingsStore* const*>(address);
	}

	GameSettingEntry* GameSettingsStore::Find(std::string_view wanted) const noexcept
	{
		if (settings.setting == nullptr && settings.next == nullptr) {
			return nullptr;
		}
		for (const auto* node = &settings; node != nullptr; node = node->next) {
			const auto* setting = node->setting;
			if (setting == nullptr) {
				continue;
			}
			const std::string_view name = setting->name != nullptr ? std::string_view(setting->name) : std::string_view();
			if (name == wanted) {
				return node->setting;
			}
		}
		return nullptr;
	}
}
