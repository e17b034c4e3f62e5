#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include <toml++/toml.h>

/// The byte order mark some editors put before UTF-8 text; the TOML library
/// skips it before the first line, so every look at the text does the same.
inline constexpr std::string_view kUtf8Mark = "\xEF\xBB\xBF";

/// \brief The text without a UTF-8 mark at its start.
[[nodiscard]] constexpr std::string_view WithoutUtf8Mark(std::string_view text) noexcept
{
	return text.starts_with(kUtf8Mark) ? text.substr(kUtf8Mark.size()) : text;
}

/// \brief The code point of the well-formed UTF-8 sequence at the start of the
/// text, with its length in `length`; nothing, and a length of 1, for any other bytes.
[[nodiscard]] std::optional<char32_t> DecodeUtf8(std::string_view text, std::size_t& length) noexcept;

/// \brief How many bytes of the text come before the first one that belongs to
/// no well-formed UTF-8 sequence: its size when it is UTF-8 to its end.
[[nodiscard]] std::size_t Utf8Prefix(std::string_view text) noexcept;

/// \brief The bytes that the UTF-8 sequence starting with `lead` claims: 1 for
/// ASCII and for a byte that starts none.
[[nodiscard]] constexpr std::size_t Utf8LengthOf(char lead) noexcept
{
	const auto byte = static_cast<unsigned char>(lead);
	return byte >= 0xF0 ? 4 : byte >= 0xE0 ? 3 : byte >= 0xC0 ? 2 : 1;
}

/// \brief Whether the byte goes on a UTF-8 sequence begun before it.
[[nodiscard]] constexpr bool IsUtf8Continuation(char c) noexcept
{
	return (static_cast<unsigned char>(c) & 0xC0) == 0x80;
}

/// \brief Appends a code point as UTF-8.
void AppendUtf8(std::string& out, char32_t c);

/// \brief An ASCII capital as its small letter; every other byte as it is.
[[nodiscard]] constexpr char FoldAscii(char c) noexcept
{
	return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

/// \brief The same letters, the case of ASCII ones aside.
[[nodiscard]] bool SameLetters(std::string_view a, std::string_view b) noexcept;

/// \brief The place of a byte of the text as the TOML library gives places:
/// lines from 1 at each '\n', columns from 1 counting letters (not UTF-8
/// continuation bytes), a UTF-8 mark before the first line no column.
[[nodiscard]] toml::source_position PositionOf(std::string_view text, std::size_t offset) noexcept;

/// \brief The byte of the text at a place PositionOf gives; the text's size for
/// a place past its end.
[[nodiscard]] std::size_t OffsetOf(std::string_view text, const toml::source_position& at) noexcept;
