#include "config/SettingsLoad.h"

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <utility>

#include <fmt/format.h>

#include "config/SettingsBrokenLine.h"
#include "config/SettingsScanner.h"
#include "config/Utf8Text.h"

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

	// Whether the text reads as `unitSize`-byte units in that byte order: every
	// character text, and among them at least two ASCII ones. ASCII in such units has
	// zero bytes beside it, which UTF-8 text never has (TOML allows no NUL), so a
	// UTF-8 file never reads so, whatever its letters; a settings file in any script
	// does, since its keys, its '=' and its line ends are ASCII, whatever its first
	// letter. At least the first kUnitsChecked units are looked at, and on until two
	// ASCII characters are found, so a long first line in another script still
	// counts; a letter that comes as a pair of halves is read whole wherever it falls.
	// Random bytes almost never go on as text for so many units.
	[[nodiscard]] bool ReadsAsUnits(std::string_view text, std::size_t unitSize, bool highByteFirst) noexcept
	{
		constexpr std::size_t kUnitsChecked = 256;
		constexpr std::size_t kAsciiNeeded = 2;
		const std::size_t units = text.size() / unitSize;
		const auto unitAt = [&](std::size_t i) {
			std::uint32_t value = 0;
			for (std::size_t b = 0; b < unitSize; ++b) {
				const auto byte = static_cast<unsigned char>(text[i * unitSize + (highByteFirst ? b : unitSize - 1 - b)]);
				value = value << 8 | byte;
			}
			return value;
		};
		std::size_t ascii = 0;
		for (std::size_t i = 0; i < units && (i < kUnitsChecked || ascii < kAsciiNeeded); ++i) {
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
			ascii += c < 0x80 ? 1 : 0;
		}
		return ascii >= kAsciiNeeded;
	}

	// Notepad's "Unicode" is UTF-16 with a byte order mark, some editors put a UTF-8
	// one in front of it, and some tools write UTF-16 or UTF-32 with none; the
	// library sees only an invalid UTF-8 sequence or a control character in each,
	// which does not tell a player what to do.
	[[nodiscard]] Encoding WideEncoding(std::string_view text) noexcept
	{
		text = WithoutUtf8Mark(text);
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
		return Refused(fmt::format("the file is larger than {} KiB ({} bytes), far more than settings take; keep only the settings in it", kLargestSettingsFile / 1024,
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
	auto result = toml::parse(text, path);
	if (!result) {
		if (auto broken = DescribeBrokenLine(text, result.error().source().begin)) {
			return Refused(std::move(broken->description), broken->at, path);
		}
	}
	return result;
}

toml::parse_result ParseSettingsFile(const std::filesystem::path& path, std::string_view shownPath)
{
	std::ifstream file(path, std::ios::binary);
	if (!file.is_open()) {
		return Refused(std::string(kCouldNotOpen), {}, shownPath);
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

std::string DescribeLoadFailure(const toml::parse_error& error, std::size_t room)
{
	const auto& at = error.source().begin;
	const auto place = at ? fmt::format(" (line {}, column {})", at.line, at.column) : std::string();
	// The description may quote what the file holds, a bare CR or a key of a
	// thousand letters among it: escaped, and cut a letter before it would pass the
	// room the line has, so that the place still ends the line.
	constexpr std::string_view kCut = "...";
	room -= std::min(room, place.size());
	std::string description;
	if (!AppendEscapedWithin(description, error.description(), false, room)) {
		description.clear();
		AppendEscapedWithin(description, error.description(), false, room - std::min(room, kCut.size()));
		description += kCut;
	}
	return description + place;
}

namespace
{
	// Unicode's format characters (category Cf, as of Unicode 15.1): each changes or
	// hides the text around it without a mark of its own. A right-to-left override
	// turns what follows it around, a zero-width space splits a word unseen, a soft
	// hyphen shows nothing within a line.
	constexpr std::pair<std::uint32_t, std::uint32_t> kFormatCharacters[] = {
		{ 0xAD, 0xAD }, { 0x600, 0x605 }, { 0x61C, 0x61C }, { 0x6DD, 0x6DD }, { 0x70F, 0x70F }, { 0x890, 0x891 },
		{ 0x8E2, 0x8E2 }, { 0x180E, 0x180E }, { 0x200B, 0x200F }, { 0x202A, 0x202E }, { 0x2060, 0x2064 }, { 0x2066, 0x206F },
		{ 0xFEFF, 0xFEFF }, { 0xFFF9, 0xFFFB }, { 0x110BD, 0x110BD }, { 0x110CD, 0x110CD }, { 0x13430, 0x1343F },
		{ 0x1BCA0, 0x1BCA3 }, { 0x1D173, 0x1D17A }, { 0xE0001, 0xE0001 }, { 0xE0020, 0xE007F },
	};

}

bool IsHiddenCharacter(char32_t c) noexcept
{
	if (c < 0x20 || (c >= 0x7F && c <= 0x9F) || c == 0x2028 || c == 0x2029) {
		return true;
	}
	return std::any_of(std::begin(kFormatCharacters), std::end(kFormatCharacters),
		[c](const auto& range) { return c >= range.first && c <= range.second; });
}

void AppendEscaped(std::string& out, std::string_view text, bool quoted)
{
	for (std::size_t i = 0; i < text.size();) {
		std::size_t length = 1;
		const auto c = DecodeUtf8(text.substr(i), length);
		if (quoted && c && (*c == '"' || *c == '\\')) {
			out += '\\';
			out += static_cast<char>(*c);
		} else if (c && (IsHiddenCharacter(*c) || DoesNotShow(*c))) {
			switch (*c) {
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
				out += *c > 0xFFFF ? fmt::format("\\U{:08X}", static_cast<std::uint32_t>(*c)) : fmt::format("\\u{:04X}", static_cast<std::uint32_t>(*c));
				break;
			}
		} else {
			out.append(text.substr(i, length));
		}
		i += length;
	}
}

bool AppendEscapedWithin(std::string& out, std::string_view text, bool quoted, std::size_t room)
{
	const auto start = out.size();
	std::string piece;
	for (std::size_t at = 0; at < text.size();) {
		const std::size_t length = std::min(Utf8LengthOf(text[at]), text.size() - at);
		piece.clear();
		AppendEscaped(piece, text.substr(at, length), quoted);
		if (out.size() - start + piece.size() > room) {
			return false;
		}
		out += piece;
		at += length;
	}
	return true;
}
