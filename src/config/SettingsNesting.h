#pragma once

#include <cstddef>
#include <optional>
#include <string_view>

#include <toml++/toml.h>

/// The most levels a key of a settings file may be nested, as written: each part
/// of a dotted key or a table header, each inline table or list a value opens,
/// and the table of a [[list]] header count one. The plugin reads two levels; the
/// TOML library recurses once per level of the table it builds, so a file nested
/// thousands of levels deep would overflow the game's stack.
inline constexpr std::size_t kDeepestSettingsLevel = 64;

/// \brief The place of the first key, table header or value in the text nested
/// deeper than kDeepestSettingsLevel; nullopt when there is none. Looks at the
/// text as the TOML library reads it up to its first error, so it counts no
/// bracket or dot inside a string or a comment; what follows such an error is
/// counted loosely, as the library never builds it.
[[nodiscard]] std::optional<toml::source_position> FindTooDeepNesting(std::string_view text) noexcept;
