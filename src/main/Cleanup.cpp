#include "main/Cleanup.h"

#include <cstddef>
#include <new>
#include <string_view>

#include "RE/GameMenu.h"
#include "RE/GameSettingsStore.h"
#include "RE/MovieValue.h"
#include "RE/PooledStringEntry.h"
#include "config/Config.h"
#include "config/Utf8Text.h"

// Nothing here logs: what was done goes back to the callbacks, which log it once
// every game call is over. A line written here would run between the game's
// calls, in frames that the game's own exceptions unwind without a word.

namespace
{
	using RE::GameSettingKind;

	RE::GameSettingEntry* FindOfKind(const RE::GameSettingsStore& store, std::string_view name, GameSettingKind kind)
	{
		auto* setting = store.Find(name);
		return setting != nullptr && setting->Kind() == kind ? setting : nullptr;
	}

	// A setting the game does not have is skipped; the others are edited all the same.
	template <class Write>
	SettingEdit EditIfFound(const RE::GameSettingsStore& store, std::string_view name, GameSettingKind kind, Write write)
	{
		auto* setting = FindOfKind(store, name, kind);
		if (setting == nullptr) {
			return SettingEdit::absent;
		}
		return write(*setting);
	}

	// The game names its menus in any case.
	bool IsMainMenuName(std::string_view name) noexcept
	{
		return SameLetters(name, "MainMenu");
	}
}

SettingsEdits EditGameSettings()
{
	const auto& config = Config::Instance();
	SettingsEdits edits;

	// One store pointer for every edit of this run; a game without a store yet has
	// none of the settings.
	const auto* store = RE::GameSettingsStore::Instance();
	if (store == nullptr) {
		return edits;
	}
	edits.store = true;

	if (!config.GetSwitch(SwitchName::delay)) {
		edits.delay = EditIfFound(*store, "uMainMenuDelayBeforeAllowSkip:General", GameSettingKind::UInt, [](auto& delay) {
			delay.SetUInt(0);
			return SettingEdit::written;
		});
	}

	if (!config.GetSwitch(SwitchName::intro)) {
		edits.preload = EditIfFound(*store, "bPreloadIntroSequence:General", GameSettingKind::Bool, [](auto& preload) {
			preload.SetBool(false);
			return SettingEdit::written;
		});
		edits.sequence = EditIfFound(*store, "sIntroSequence:General", GameSettingKind::String, [](auto& sequence) {
			// The game keeps the text as its own from here on and may write to or free
			// it, so it is a fresh block each time, never a constant. The old text is
			// the game's too and is left alone.
			auto* empty = new (std::nothrow) char[1]{};
			if (empty == nullptr) {
				return SettingEdit::noMemory;
			}
			sequence.SetText(empty);
			return SettingEdit::written;
		});
	}

	if (!config.GetSwitch(SwitchName::motd)) {
		edits.motd = EditIfFound(*store, "bEnableMessageOfTheDay:General", GameSettingKind::Bool, [](auto& motd) {
			motd.SetBool(false);
			return SettingEdit::written;
		});
	}
	return edits;
}

std::optional<LogoRemovals> RemoveMainMenuLogos(RE::GameMenu* menu)
{
	if (menu == nullptr) {
		return std::nullopt;
	}
	if (!IsMainMenuName(RE::PooledStringEntry::ResolveText(menu->menu_name))) {
		return std::nullopt;
	}

	const auto& config = Config::Instance();
	LogoRemovals removals;
	if (!config.GetSwitch(SwitchName::bethLogo)) {
		removals.studioLogo = RemoveRootMember(menu, "BethesdaLogo_mc");
	}
	if (config.GetSwitch(SwitchName::gameLogo)) {
		return removals;
	}
	removals.gameLogo = RemoveRootMember(menu, "GameLogo_mc");
	return removals;
}

ClipRemoval RemoveRootMember(RE::GameMenu* menu, const char* memberName)
{
	// The root is read through the record at every call, never copied: the game may
	// change it while it runs its own functions.
	const RE::MovieValue& root = menu->root_value;
	if (root.object_access == nullptr) {
		return ClipRemoval::noRoot;
	}

	// The game may leave a reference in the child even when it reports a miss, and
	// a game function may raise: the guard, or for an exception out of a game
	// function the frame around that call, gives the reference back on every path.
	RE::MovieValue child{};
	RE::MovieValueGuard held(child);
	auto removal = ClipRemoval::notFound;
	if (RE::MovieObjectAccess::ReadMember(root.object_access, root.object_data, memberName, &child,
			root.IsDisplayObject())) {
		removal = RE::MovieObjectAccess::CallMethod(root.object_access, root.object_data, nullptr, "removeChild", &child, 1,
					  root.IsDisplayObject())
		              ? ClipRemoval::removed
		              : ClipRemoval::refused;
	}
	held.Release();
	return removal;
}
