/*
 * Turns UTF-8 bytes into code points and back, and byte offsets into line and column places and
 * back. DecodeUtf8 is the strict check that Utf8Prefix repeats along a text. PositionOf and
 * OffsetOf only tell continuation bytes from others, so they also work on text that is not
 * well-formed.
 */
#include "config/Utf8Text.h"

#include <algorithm>
#include <cstdint>

std::optional<char32_t> DecodeUtf8(std::string_view text, std::size_t& length) noexcept
{
	// Set before any return, so a caller can step over a bad byte and go on.
	length = 1;
	if (text.empty()) {
		return std::nullopt;
	}
	const auto lead = static_cast<unsigned char>(text[0]);
	// A continuation byte (0x80 to 0xBF) cannot lead and claims 0.
	const std::size_t claimed = lead < 0x80 ? 1 : lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 0;
	if (claimed == 0 || claimed > text.size() || lead > 0xF4) {
		return std::nullopt;
	}
	// The shift leaves only the lead's own value bits. E2 82 AC claims 3: E2 & 0x0F is 2, then
	// 0x82, then 0x20AC.
	char32_t c = claimed == 1 ? lead : lead & (0x7F >> claimed);
	for (std::size_t i = 1; i < claimed; ++i) {
		const auto next = static_cast<unsigned char>(text[i]);
		if ((next & 0xC0) != 0x80) {
			return std::nullopt;
		}
		c = c << 6 | (next & 0x3F);
	}
	// Overlong forms, surrogate halves and values past the last code point are no letter.
	constexpr char32_t kSmallest[] = { 0, 0, 0x80, 0x800, 0x10000 };
	if (c < kSmallest[claimed] || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) {
		return std::nullopt;
	}
	length = claimed;
	return c;
}

std::size_t Utf8Prefix(std::string_view text) noexcept
{
	std::size_t at = 0;
	// A failed decode ends the loop before the step, so `at` stays on the first bad byte: 2 for
	// "ab\xFF".
	for (std::size_t length = 1; at < text.size() && DecodeUtf8(text.substr(at), length); at += length) {
	}
	return at;
}

void AppendUtf8(std::string& out, char32_t c)
{
	if (c < 0x80) {
		out += static_cast<char>(c);
	} else if (c < 0x800) {
		out += static_cast<char>(0xC0 | c >> 6);
		out += static_cast<char>(0x80 | (c & 0x3F));
	} else if (c < 0x10000) {
		out += static_cast<char>(0xE0 | c >> 12);
		out += static_cast<char>(0x80 | (c >> 6 & 0x3F));
		out += static_cast<char>(0x80 | (c & 0x3F));
	} else {
		out += static_cast<char>(0xF0 | c >> 18);
		out += static_cast<char>(0x80 | (c >> 12 & 0x3F));
		out += static_cast<char>(0x80 | (c >> 6 & 0x3F));
		out += static_cast<char>(0x80 | (c & 0x3F));
	}
}

bool SameLetters(std::string_view a, std::string_view b) noexcept
{
	return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return FoldAscii(x) == FoldAscii(y); });
}

toml::source_position PositionOf(std::string_view text, std::size_t offset) noexcept
{
	offset = std::min(offset, text.size());
	const std::string_view before = text.substr(0, offset);
	const auto lineStart = before.rfind('\n');
	// On the first line the count starts after the mark. An offset inside the mark lies before
	// that start, hence the min below, which leaves an empty range and column 1.
	const std::size_t from = lineStart == std::string_view::npos ? text.size() - WithoutUtf8Mark(text).size() : lineStart + 1;
	const auto column = 1 + std::count_if(text.begin() + static_cast<std::ptrdiff_t>(std::min(from, offset)),
								text.begin() + static_cast<std::ptrdiff_t>(offset), [](char c) { return !IsUtf8Continuation(c); });
	const auto line = 1 + std::count(before.begin(), before.end(), '\n');
	return { static_cast<toml::source_index>(line), static_cast<toml::source_index>(column) };
}

std::size_t OffsetOf(std::string_view text, const toml::source_position& at) noexcept
{
	std::size_t offset = text.size() - WithoutUtf8Mark(text).size();
	for (toml::source_index line = 1; line < at.line; ++line) {
		const auto end = text.find('\n', offset);
		if (end == std::string_view::npos) {
			return text.size();
		}
		offset = end + 1;
	}
	// Each step passes one whole letter, so column 2 of "é=" is byte 2. A column past the line's
	// end stops at its '\n'.
	for (toml::source_index column = 1; column < at.column && offset < text.size() && text[offset] != '\n'; ++column) {
		++offset;
		while (offset < text.size() && IsUtf8Continuation(text[offset])) {
			++offset;
		}
	}
	return offset;
}
