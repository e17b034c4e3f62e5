#pragma once

#include <cstddef>
#include <optional>
#include <string_view>

#include <toml++/toml.h>

/// The most levels a key of a settings file may be nested, in the table the TOML
/// library builds from it: each part of a dotted key or a table header, each
/// inline table or list a value opens, and the table of a [[list]] header count
/// one; a header's part that names a list of tables made by a [[list]] header
/// counts two, the list and its last table, which the library takes it for. The
/// plugin reads two levels; the library recurses once per level of the table it
/// builds, so a file nested thousands of levels deep would overflow the game's stack.
inline constexpr std::size_t kDeepestSettingsLevel = 64;

/// The most keys and tables a settings file may name: each part of a key (at the
/// top, below a header or in an inline table) and of a table header counts one. The plugin
/// reads six switches; the TOML library searches lists of the tables made so far
/// for each part it reads, so its time grows with the square of their number: a
/// 1 MiB file of dotted keys held the game's start for half a minute, and this
/// many parts take a few milliseconds.
inline constexpr std::size_t kMostSettingsNames = 4096;

/// What a settings file must not pass, for FindPassedBound.
enum class SettingsBound
{
	nesting,  // a key, table header or value nested deeper than kDeepestSettingsLevel
	names,    // more than kMostSettingsNames keys and tables named
};

struct PassedSettingsBound
{
	SettingsBound bound;
	toml::source_position at;  // where the text first passes it
};

/// \brief The first bound the text passes and the place where it does; nullopt
/// when it passes none. Looks at the text as the TOML library reads it up to its
/// first error, so it counts no bracket, dot or key inside a string or a comment;
/// what follows such an error is counted loosely, as the library never builds it.
[[nodiscard]] std::optional<PassedSettingsBound> FindPassedBound(std::string_view text) noexcept;

/// \brief The level of the deepest key, table or value in the text, as
/// FindPassedBound counts it, up to the place where that finds a bound passed:
/// the depth of the table the library builds from a text it reads whole.
[[nodiscard]] std::size_t DeepestSettingsLevel(std::string_view text) noexcept;
