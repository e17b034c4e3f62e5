#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include <toml++/toml.h>

class Config;

/// One settings file as the warnings name it: its file name, and its root table
/// when it loaded (null when it did not, so that it gets no warnings).
struct SettingsFile
{
	std::string_view name;
	const toml::table* table = nullptr;
};

/// A file with more likely mistakes than this lists the first ones in file order
/// and one line with the count of the rest, so a runaway file cannot flood the log.
inline constexpr std::size_t kMistakesListedPerFile = 10;

/// \brief One warning text per likely mistake in each file that loaded, default
/// file first: a key under MainMenu that is not one of the six switches (with the
/// switch it most likely meant), a switch that is not a TOML boolean, a MainMenu
/// or MainMenu.UI that is not a table, a switch outside any table or in a table
/// named like MainMenu or MainMenu.UI in another case or one letter off (with the
/// table it belongs in), such a table with no switch in it, and a list of tables
/// named like either. Each says what counts instead, as the config's own lookup
/// answers it.
[[nodiscard]] std::vector<std::string> DescribeSettingsMistakes(const Config& config, const SettingsFile& defaults,
	const SettingsFile& custom);

/// \brief A key as a player wrote it, safe for a log line: bare when TOML allows it
/// bare, otherwise in double quotes with control characters escaped; cut where
/// what is shown between the quotes would pass 64 bytes, so that no key makes a
/// line longer than that, whatever it holds.
[[nodiscard]] std::string DisplayKey(std::string_view key);

/// \brief Why a switch reads as it does, in the words of the warnings:
/// "Intro = true in quiet-lobby-kit_custom.toml", "Intro is set in neither file",
/// or "Intro in quiet-lobby-kit_custom.toml is a number, not true or false".
[[nodiscard]] std::string SwitchReason(const Config& config, std::string_view path);

