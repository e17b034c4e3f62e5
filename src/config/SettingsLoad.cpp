#include "config/SettingsLoad.h"

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <memory>

#include <fmt/format.h>

#include "config/SettingsNesting.h"
#include "config/TomlText.h"

namespace
{
	[[nodiscard]] toml::parse_result Refused(std::string description, const toml::source_position& at, std::string_view path)
	{
		return toml::parse_result(toml::parse_error(std::move(description), at, std::make_shared<const std::string>(path)));
	}

	// A character a settings file's text may hold in its first line: printable, a
	// tab or a line end; no surrogate half and none of the two non-characters a
	// misread byte order gives.
	[[nodiscard]] constexpr bool IsTextCharacter(std::uint32_t c) noexcept
	{
		return c == '\t' || c == '\r' || c == '\n' || (c >= 0x20 && c != 0x7F && (c < 0x80 || c >= 0xA0) && (c < 0xD800 || c > 0xDFFF) &&
		                                               c != 0xFFFE && c != 0xFFFF && c <= 0x10FFFF);
	}

	enum class Encoding
	{
		other,
		utf16,
		utf32,
	};

	// Whether the text reads as `unitSize`-byte units in that byte order: its first
	// character ASCII, as every TOML file's is (a comment, a table, a key, a blank),
	// and every character after it text up to the first line end, the end of the
	// text or the units checked. ASCII in such units has zero bytes beside it, which
	// UTF-8 text never has (TOML allows no NUL), so a UTF-8 file never reads so; a
	// first line in any script does, and random bytes almost never start with zeros
	// beside an ASCII character and go on as text for a whole line.
	[[nodiscard]] bool ReadsAsUnits(std::string_view text, std::size_t unitSize, bool highByteFirst) noexcept
	{
		constexpr std::size_t kUnitsChecked = 256;
		const std::size_t units = std::min(text.size() / unitSize, kUnitsChecked);
		const auto unitAt = [&](std::size_t i) {
			std::uint32_t value = 0;
			for (std::size_t b = 0; b < unitSize; ++b) {
				const auto byte = static_cast<unsigned char>(text[i * unitSize + (highByteFirst ? b : unitSize - 1 - b)]);
				value = value << 8 | byte;
			}
			return value;
		};
		if (units == 0 || unitAt(0) >= 0x80 || !IsTextCharacter(unitAt(0))) {
			return false;
		}
		for (std::size_t i = 0; i < units; ++i) {
			std::uint32_t c = unitAt(i);
			if (unitSize == 2 && c >= 0xD800 && c <= 0xDBFF && i + 1 < units) {
				// A letter beyond the first 65536 comes as a pair of halves.
				const auto low = unitAt(i + 1);
				if (low >= 0xDC00 && low <= 0xDFFF) {
					c = 0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00);
					++i;
				}
			}
			if (!IsTextCharacter(c)) {
				return false;
			}
			if (c == '\n' || c == '\r') {
				break;
			}
		}
		return true;
	}

	// Notepad's "Unicode" is UTF-16 with a byte order mark, some editors put a UTF-8
	// one in front of it, and some tools write UTF-16 or UTF-32 with none; the
	// library sees only an invalid UTF-8 sequence or a control character in each,
	// which does not tell a player what to do.
	[[nodiscard]] Encoding WideEncoding(std::string_view text) noexcept
	{
		if (text.starts_with(kUtf8Mark)) {
			text.remove_prefix(kUtf8Mark.size());
		}
		// UTF-32's low-byte-first mark begins with UTF-16's.
		if (text.starts_with(std::string_view("\xFF\xFE\0\0", 4)) || text.starts_with(std::string_view("\0\0\xFE\xFF", 4))) {
			return Encoding::utf32;
		}
		if (text.starts_with("\xFF\xFE") || text.starts_with("\xFE\xFF")) {
			return Encoding::utf16;
		}
		for (const bool highByteFirst : { false, true }) {
			if (ReadsAsUnits(text, 4, highByteFirst)) {
				return Encoding::utf32;
			}
		}
		for (const bool highByteFirst : { false, true }) {
			if (ReadsAsUnits(text, 2, highByteFirst)) {
				return Encoding::utf16;
			}
		}
		return Encoding::other;
	}
}

toml::parse_result ParseSettings(std::string_view text, std::string_view path)
{
	if (text.size() > kLargestSettingsFile) {
		return Refused(fmt::format("the file is larger than {} KiB ({} bytes), far more than settings take", kLargestSettingsFile / 1024,
						   kLargestSettingsFile),
			{}, path);
	}
	switch (WideEncoding(text)) {
	case Encoding::utf16:
		return Refused("the file is saved as UTF-16; save it as UTF-8", {}, path);
	case Encoding::utf32:
		return Refused("the file is saved as UTF-32; save it as UTF-8", {}, path);
	case Encoding::other:
		break;
	}
	if (const auto passed = FindPassedBound(text)) {
		const auto what = passed->bound == SettingsBound::nesting
			? fmt::format("keys nested deeper than {} levels", kDeepestSettingsLevel)
			: fmt::format("the file names more than {} keys and tables, far more than settings take", kMostSettingsNames);
		return Refused(what, passed->at, path);
	}
	return toml::parse(text, path);
}

toml::parse_result ParseSettingsFile(const std::filesystem::path& path, std::string_view shownPath)
{
	std::ifstream file(path, std::ios::binary);
	if (!file.is_open()) {
		return Refused("File could not be opened for reading", {}, shownPath);
	}
	// Read in pieces up to one byte past the limit, so that a huge file costs no
	// more than that and a small one no more than itself.
	std::string text;
	char piece[16384];
	while (text.size() <= kLargestSettingsFile) {
		file.read(piece, static_cast<std::streamsize>(std::min(sizeof piece, kLargestSettingsFile + 1 - text.size())));
		text.append(piece, static_cast<std::size_t>(file.gcount()));
		if (!file) {
			break;
		}
	}
	if (file.bad()) {
		return Refused("File could not be read", {}, shownPath);
	}
	return ParseSettings(text, shownPath);
}

std::string DescribeLoadFailure(const toml::parse_error& error)
{
	// The description may quote what the file holds, a bare CR among it.
	std::string description;
	AppendEscaped(description, error.description(), false);
	const auto& at = error.source().begin;
	if (!at) {
		return description;
	}
	return fmt::format("{} (line {}, column {})", description, at.line, at.column);
}

void AppendEscaped(std::string& out, std::string_view text, bool quoted)
{
	for (std::size_t i = 0; i < text.size(); ++i) {
		const auto c = static_cast<unsigned char>(text[i]);
		const auto next = i + 1 < text.size() ? static_cast<unsigned char>(text[i + 1]) : 0u;
		const auto after = i + 2 < text.size() ? static_cast<unsigned char>(text[i + 2]) : 0u;
		if (quoted && (c == '"' || c == '\\')) {
			out += '\\';
			out += static_cast<char>(c);
		} else if (c < 0x20 || c == 0x7F) {
			switch (c) {
			case '\b':
				out += "\\b";
				break;
			case '\t':
				out += "\\t";
				break;
			case '\n':
				out += "\\n";
				break;
			case '\f':
				out += "\\f";
				break;
			case '\r':
				out += "\\r";
				break;
			default:
				out += fmt::format("\\u{:04X}", c);
				break;
			}
		} else if (c == 0xC2 && next >= 0x80 && next <= 0x9F) {
			// C1 controls, U+0080 to U+009F
			out += fmt::format("\\u{:04X}", next);
			++i;
		} else if (c == 0xE2 && next == 0x80 && (after == 0xA8 || after == 0xA9)) {
			// the line and paragraph separators, which some viewers break lines at
			out += fmt::format("\\u{:04X}", 0x2000u + after - 0x80u);
			i += 2;
		} else {
			out += static_cast<char>(c);
		}
	}
}
