#include "main/Cleanup.h"

#include <cstddef>
#include <new>
#include <string_view>

#include "RE/GameMenu.h"
#include "RE/GameSettingsStore.h"
#include "RE/MovieValue.h"
#include "RE/PooledStringEntry.h"
#include "config/Config.h"

// Nothing here logs: a setting or clip the game does not have is simply skipped, so
// the cleanup is silent on every road.

namespace
{
	using RE::GameSettingKind;

	RE::GameSettingEntry* FindOfKind(const RE::GameSettingsStore& store, std::string_view name, GameSettingKind kind)
	{
		auto* setting = store.Find(name);
		return setting != nullptr && setting->Kind() == kind ? setting : nullptr;
	}

	bool IsMainMenuName(std::string_view name) noexcept
	{
		constexpr std::string_view mainMenu = "MainMenu";
		if (name.size() != mainMenu.size()) {
			return false;
		}
		const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
		for (std::size_t i = 0; i < mainMenu.size(); ++i) {
			if (lower(name[i]) != lower(mainMenu[i])) {
				return false;
			}
		}
		return true;
	}
}

void EditGameSettings()
{
	const auto& config = Config::Instance();

	// One store pointer for every edit of this run; a game without a store yet has
	// none of the settings.
	const auto* store = RE::GameSettingsStore::Instance();
	if (store == nullptr) {
		return;
	}

	if (!config.GetBool("MainMenu.UI.Delay", false)) {
		if (auto* delay = FindOfKind(*store, "uMainMenuDelayBeforeAllowSkip:General", GameSettingKind::UInt)) {
			delay->SetUInt(0);
		}
	}

	if (!config.GetBool("MainMenu.UI.Intro", false)) {
		if (auto* preload = FindOfKind(*store, "bPreloadIntroSequence:General", GameSettingKind::Bool)) {
			preload->SetBool(false);
		}
		if (auto* sequence = FindOfKind(*store, "sIntroSequence:General", GameSettingKind::String)) {
			// The game keeps the text as its own from here on and may write to or free
			// it, so it is a fresh block each time, never a constant. The old text is
			// the game's too and is left alone.
			if (auto* empty = new (std::nothrow) char[1]{}) {
				sequence->SetText(empty);
			}
		}
	}

	if (!config.GetBool("MainMenu.UI.Motd", false)) {
		if (auto* motd = FindOfKind(*store, "bEnableMessageOfTheDay:General", GameSettingKind::Bool)) {
			motd->SetBool(false);
		}
	}
}

void RemoveMainMenuLogos(RE::GameMenu* menu)
{
	if (menu == nullptr) {
		return;
	}
	if (!IsMainMenuName(RE::PooledStringEntry::ResolveText(menu->menu_name))) {
		return;
	}

	const auto& config = Config::Instance();
	if (!config.GetBool("MainMenu.UI.BethLogo", false)) {
		RemoveRootMember(menu, "BethesdaLogo_mc");
	}
	if (config.GetBool("MainMenu.UI.GameLogo", false)) {
		return;
	}
	RemoveRootMember(menu, "GameLogo_mc");
}

void RemoveRootMember(RE::GameMenu* menu, const char* memberName)
{
	// The root is read through the record at every call, never copied: the game may
	// change it while it runs its own functions.
	const RE::MovieValue& root = menu->root_value;
	if (root.object_access == nullptr) {
		return;
	}

	// The game may leave a reference in the child even when it reports a miss, and
	// a game function may raise: the guard, or for an exception out of a game
	// function the frame around that call, gives the reference back on every path.
	RE::MovieValue child{};
	RE::MovieValueGuard held(child);
	if (RE::MovieObjectAccess::ReadMember(root.object_access, root.object_data, memberName, &child,
			root.IsDisplayObject())) {
		static_cast<void>(RE::MovieObjectAccess::CallMethod(root.object_access, root.object_data, nullptr,
			"removeChild", &child, 1, root.IsDisplayObject()));
	}
	held.Release();
}
