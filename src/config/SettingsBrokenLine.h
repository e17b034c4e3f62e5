#pragma once

#include <optional>
#include <string>
#include <string_view>

#include <toml++/toml.h>

/// \brief A letter that shows as nothing or as a blank where a key is typed: a
/// no-break or other wide space, or a format character outside ASCII.
[[nodiscard]] bool DoesNotShow(char32_t c) noexcept;

/// \brief The text without the letters DoesNotShow finds.
[[nodiscard]] std::string WithoutUnseenLetters(std::string_view text);

/// A line of a settings file the TOML library refused, in a player's words: what
/// was written and what to write instead, and the place it stands at.
struct BrokenLine
{
	std::string description;
	toml::source_position at;
};

/// \brief For a file the TOML library refused at `at`, what the file holds there
/// as the scanner reads it, said as what to write: a string never closed (at the
/// place it opens), a switch given a value that is not true or false (yes, True,
/// "true without its closing quote, true" with a stray one, curly quotes), a table
/// header or a key written a second time, the comment of INI files (";") or of C
/// ("//"), ":" for "=", a letter that does not show beside a key. Nothing for any
/// other failure, which the library's own words say best.
[[nodiscard]] std::optional<BrokenLine> DescribeBrokenLine(std::string_view text, const toml::source_position& at);
