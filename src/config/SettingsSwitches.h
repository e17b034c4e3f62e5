#pragma once

#include <cstddef>
#include <iterator>
#include <string_view>

/// The table a switch stands in.
enum class SwitchTable
{
	mainMenu,  // [MainMenu]
	ui,        // [MainMenu.UI]
};

/// One of the six switches, as every part that reads or names it takes it: the
/// lookup, the spelling rule, the warnings, the cleanup and its report.
struct Switch
{
	std::string_view key;       // its own name, the last part of its path
	SwitchTable table;
	std::string_view path;      // dotted from the top of the file, as the lookups take it
	bool fallback;              // what it reads as unless a file sets it to true or false
	std::string_view element;   // what it keeps, in the log's words; empty for the master switch
};

enum class SwitchName : std::size_t
{
	enable,
	bethLogo,
	gameLogo,
	intro,
	motd,
	delay,
};

/// The names of the two tables the switches stand in.
inline constexpr std::string_view kMainMenuTable = "MainMenu";
inline constexpr std::string_view kUITable = "UI";

/// Every switch, in the order of SwitchName. With the fallbacks the plugin is on
/// unless told otherwise, and each element goes unless its switch is true.
inline constexpr Switch kSwitches[] = {
	{ "Enable", SwitchTable::mainMenu, "MainMenu.Enable", true, {} },
	{ "BethLogo", SwitchTable::ui, "MainMenu.UI.BethLogo", false, "the studio logo" },
	{ "GameLogo", SwitchTable::ui, "MainMenu.UI.GameLogo", false, "the game logo" },
	{ "Intro", SwitchTable::ui, "MainMenu.UI.Intro", false, "the intro" },
	{ "Motd", SwitchTable::ui, "MainMenu.UI.Motd", false, "the message of the day" },
	{ "Delay", SwitchTable::ui, "MainMenu.UI.Delay", false, "the delay before skipping" },
};

/// \brief The switch of that name.
[[nodiscard]] constexpr const Switch& SwitchOf(SwitchName name) noexcept
{
	return kSwitches[static_cast<std::size_t>(name)];
}

namespace detail
{
	// Each path is its table's and its key, and only the master switch keeps no element.
	[[nodiscard]] consteval bool SwitchesAgree() noexcept
	{
		for (std::size_t i = 0; i < std::size(kSwitches); ++i) {
			const auto& s = kSwitches[i];
			const std::string_view table = s.table == SwitchTable::ui ? "MainMenu.UI." : "MainMenu.";
			if (s.path.size() != table.size() + s.key.size() || !s.path.starts_with(table) || !s.path.ends_with(s.key) ||
				s.element.empty() != (i == static_cast<std::size_t>(SwitchName::enable))) {
				return false;
			}
		}
		return std::size(kSwitches) == static_cast<std::size_t>(SwitchName::delay) + 1;
	}
	static_assert(SwitchesAgree());
}
