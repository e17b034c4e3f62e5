#include "config/SettingsLoad.h"

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <vector>
#include <iterator>
#include <memory>
#include <optional>
#include <utility>

#include <fmt/format.h>

#include "config/SettingsSpelling.h"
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
	auto result = toml::parse(text, path);
	if (!result) {
		if (auto broken = DescribeBrokenLine(text, result.error().description(), result.error().source().begin)) {
			return Refused(std::move(broken->description), broken->at, path);
		}
	}
	return result;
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
	const auto& at = error.source().begin;
	const auto place = at ? fmt::format(" (line {}, column {})", at.line, at.column) : std::string();
	// The description may quote what the file holds, a bare CR or a key of a
	// thousand letters among it: escaped, and cut a letter before it would pass the
	// room the line has, so that the place still ends the line.
	std::string description;
	if (!AppendEscapedWithin(description, error.description(), false, kLongestLoadFailure - place.size())) {
		constexpr std::string_view kCut = "...";
		description.clear();
		AppendEscapedWithin(description, error.description(), false, kLongestLoadFailure - place.size() - kCut.size());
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

	// What a log line must not show as it is: C0 and C1 controls, DEL, the line
	// and paragraph separators that some viewers break lines at, and the format
	// characters.
	[[nodiscard]] bool IsHiddenCharacter(std::uint32_t c) noexcept
	{
		if (c < 0x20 || (c >= 0x7F && c <= 0x9F) || c == 0x2028 || c == 0x2029) {
			return true;
		}
		return std::any_of(std::begin(kFormatCharacters), std::end(kFormatCharacters),
			[c](const auto& range) { return c >= range.first && c <= range.second; });
	}

	// The code point of the well-formed UTF-8 sequence of `length` bytes at the
	// start of the text, or nothing for any other bytes.
	[[nodiscard]] std::optional<std::uint32_t> DecodeUtf8(std::string_view text, std::size_t& length) noexcept
	{
		const auto lead = static_cast<unsigned char>(text[0]);
		length = lead < 0x80 ? 1 : lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 0;
		if (length == 0 || length > text.size() || lead > 0xF4) {
			length = 1;
			return std::nullopt;
		}
		std::uint32_t c = length == 1 ? lead : lead & (0x7F >> length);
		for (std::size_t i = 1; i < length; ++i) {
			const auto next = static_cast<unsigned char>(text[i]);
			if ((next & 0xC0) != 0x80) {
				length = 1;
				return std::nullopt;
			}
			c = c << 6 | (next & 0x3F);
		}
		constexpr std::uint32_t kSmallest[] = { 0, 0, 0x80, 0x800, 0x10000 };
		if (c < kSmallest[length] || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) {
			length = 1;
			return std::nullopt;
		}
		return c;
	}
}

void AppendEscaped(std::string& out, std::string_view text, bool quoted)
{
	for (std::size_t i = 0; i < text.size();) {
		std::size_t length = 1;
		const auto c = DecodeUtf8(text.substr(i), length);
		if (quoted && c && (*c == '"' || *c == '\\')) {
			out += '\\';
			out += static_cast<char>(*c);
		} else if (c && IsHiddenCharacter(*c)) {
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
				out += *c > 0xFFFF ? fmt::format("\\U{:08X}", *c) : fmt::format("\\u{:04X}", *c);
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
		const auto lead = static_cast<unsigned char>(text[at]);
		const std::size_t length = std::min<std::size_t>(lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1, text.size() - at);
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

namespace
{
	// A shown piece of a file's line, escaped as the warnings escape keys and cut
	// where it would pass as many bytes.
	[[nodiscard]] std::string ShownText(std::string_view text)
	{
		constexpr std::size_t kShown = 64;
		std::string out;
		if (!AppendEscapedWithin(out, text, false, kShown)) {
			out += "...";
		}
		return out;
	}

	[[nodiscard]] constexpr bool IsBlank(char c) noexcept
	{
		return c == ' ' || c == '\t';
	}

	[[nodiscard]] std::string_view TrimBlanks(std::string_view text) noexcept
	{
		while (!text.empty() && IsBlank(text.front())) {
			text.remove_prefix(1);
		}
		while (!text.empty() && (IsBlank(text.back()) || text.back() == '\r')) {
			text.remove_suffix(1);
		}
		return text;
	}

	// The lines of a text as the TOML library counts them, from 1, without their
	// line ends and the UTF-8 mark, which is no column.
	[[nodiscard]] std::vector<std::string_view> Lines(std::string_view text)
	{
		if (text.starts_with(kUtf8Mark)) {
			text.remove_prefix(kUtf8Mark.size());
		}
		std::vector<std::string_view> lines;
		for (;;) {
			const auto end = text.find('\n');
			auto line = text.substr(0, end);
			if (line.ends_with('\r')) {
				line.remove_suffix(1);
			}
			lines.push_back(line);
			if (end == std::string_view::npos) {
				return lines;
			}
			text.remove_prefix(end + 1);
		}
	}

	// The column of a byte of a line as the TOML library counts it: letters, from 1.
	[[nodiscard]] std::uint32_t ColumnOf(std::string_view line, std::size_t byte) noexcept
	{
		return 1 + static_cast<std::uint32_t>(std::count_if(line.begin(), line.begin() + static_cast<std::ptrdiff_t>(byte),
					   [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
	}

	// The end of a key part at `at`: bare, or in double or single quotes; npos when
	// there is none.
	[[nodiscard]] std::size_t KeyPartEnd(std::string_view line, std::size_t at) noexcept
	{
		if (at >= line.size()) {
			return std::string_view::npos;
		}
		const char quote = line[at];
		if (quote == '"' || quote == '\'') {
			for (std::size_t i = at + 1; i < line.size(); ++i) {
				if (quote == '"' && line[i] == '\\') {
					++i;
				} else if (line[i] == quote) {
					return i + 1;
				}
			}
			return std::string_view::npos;
		}
		std::size_t i = at;
		while (i < line.size() && IsBareKeyCharacter(line[i])) {
			++i;
		}
		return i == at ? std::string_view::npos : i;
	}

	// A table header's name with the blanks around its dots left out, so that
	// [ MainMenu . UI ] and [MainMenu.UI] compare alike; empty for no header.
	// `close` is set to the byte of its ']'.
	[[nodiscard]] std::string HeaderName(std::string_view line, std::size_t* close = nullptr)
	{
		std::size_t at = 0;
		while (at < line.size() && IsBlank(line[at])) {
			++at;
		}
		if (at >= line.size() || line[at] != '[' || line.substr(at).starts_with("[[")) {
			return {};
		}
		std::string name;
		++at;
		for (;;) {
			while (at < line.size() && IsBlank(line[at])) {
				++at;
			}
			const auto end = KeyPartEnd(line, at);
			if (end == std::string_view::npos) {
				return {};
			}
			name += line.substr(at, end - at);
			at = end;
			while (at < line.size() && IsBlank(line[at])) {
				++at;
			}
			if (at < line.size() && line[at] == ']') {
				if (close) {
					*close = at;
				}
				return name;
			}
			if (at >= line.size() || line[at] != '.') {
				return {};
			}
			name += '.';
			++at;
		}
	}

	// Quotes a word processor or a forum post gives for a straight one.
	[[nodiscard]] bool HasCurlyQuote(std::string_view text) noexcept
	{
		for (const std::string_view quote : { "\u201C", "\u201D", "\u201E", "\u201F", "\u2018", "\u2019", "\u201A", "\u201B", "\u00AB",
				 "\u00BB", "\u2039", "\u203A", "\uFF02" }) {
			if (text.find(quote) != std::string_view::npos) {
				return true;
			}
		}
		return false;
	}

	// A header the library refused as a table it already has: the guide's example
	// pasted once for each element.
	[[nodiscard]] std::optional<BrokenLine> RepeatedHeader(const std::vector<std::string_view>& lines, const toml::source_position& at)
	{
		const auto line = lines[at.line - 1];
		std::size_t close = 0;
		const auto name = HeaderName(line, &close);
		if (name.empty()) {
			return std::nullopt;
		}
		const auto before = lines.begin() + (at.line - 1);
		const auto first = std::find_if(lines.begin(), before, [&](std::string_view earlier) { return HeaderName(earlier) == name; });
		const auto open = line.find('[');
		const bool ours = name == "MainMenu" || name == "MainMenu.UI";
		return BrokenLine{ fmt::format("[{}] is written a second time ({}); write the table once, with every {} under it",
							   ShownText(TrimBlanks(line.substr(open + 1, close - open - 1))),
							   first != before ? fmt::format("first on line {}", first - lines.begin() + 1) : std::string("made above by a key"),
							   ours ? "switch" : "key"),
			at };
	}

	[[nodiscard]] bool IsUtf8(std::string_view text) noexcept
	{
		for (std::size_t i = 0; i < text.size();) {
			std::size_t length = 1;
			if (!DecodeUtf8(text.substr(i), length)) {
				return false;
			}
			i += length;
		}
		return true;
	}

	// A key that names a switch, given a value the library could not read. The
	// library stops at the first fault, which may come before bytes of the line
	// that are no UTF-8: such a line is not quoted.
	[[nodiscard]] std::optional<BrokenLine> BrokenSwitchValue(std::string_view line, const toml::source_position& at)
	{
		if (!IsUtf8(line)) {
			return std::nullopt;
		}
		std::size_t keyStart = 0;
		while (keyStart < line.size() && IsBlank(line[keyStart])) {
			++keyStart;
		}
		std::size_t partStart = keyStart;
		std::size_t end = KeyPartEnd(line, partStart);
		for (;;) {
			if (end == std::string_view::npos) {
				return std::nullopt;
			}
			std::size_t next = end;
			while (next < line.size() && IsBlank(line[next])) {
				++next;
			}
			if (next >= line.size() || line[next] != '.') {
				break;
			}
			++next;
			while (next < line.size() && IsBlank(line[next])) {
				++next;
			}
			partStart = next;
			end = KeyPartEnd(line, partStart);
		}
		auto part = line.substr(partStart, end - partStart);
		if (part.front() == '"' || part.front() == '\'') {
			part = part.substr(1, part.size() - 2);
		}
		const auto key = line.substr(keyStart, end - keyStart);
		std::size_t value = end;
		while (value < line.size() && IsBlank(line[value])) {
			++value;
		}
		if (value >= line.size() || line[value] != '=') {
			return std::nullopt;
		}
		++value;
		while (value < line.size() && IsBlank(line[value])) {
			++value;
		}
		// Only a switch, and only where the library stopped in its value.
		if (!IsLikelySwitch(part) || at.column < ColumnOf(line, value)) {
			return std::nullopt;
		}
		const auto rest = TrimBlanks(line.substr(value));
		const auto said = [&](std::string_view found, std::string_view how) {
			return BrokenLine{ fmt::format("{} is set to {}{}; a switch takes true or false, in lower case without quotes", ShownText(key), found, how),
				{ at.line, ColumnOf(line, value) } };
		};
		if (rest.empty() || rest.front() == '#') {
			return said("nothing", "");
		}
		if (rest.front() == '"' || rest.front() == '\'') {
			// A whole string is no fault of its own: what follows it is.
			if (rest.starts_with(std::string(3, rest.front())) || KeyPartEnd(rest, 0) != std::string_view::npos) {
				return std::nullopt;
			}
			return said(ShownText(rest), " without its closing quote");
		}
		// One word, then at most a comment.
		std::size_t wordEnd = 0;
		while (wordEnd < rest.size() && !IsBlank(rest[wordEnd]) && rest[wordEnd] != '#') {
			++wordEnd;
		}
		const auto word = rest.substr(0, wordEnd);
		const auto after = TrimBlanks(rest.substr(wordEnd));
		if ((!after.empty() && after.front() != '#') || word == "true" || word == "false" || word.front() == '[' || word.front() == '{' ||
			word.front() == '=') {
			return std::nullopt;
		}
		if (HasCurlyQuote(word)) {
			return said(ShownText(word), " in curly quotes");
		}
		if (word.find_first_of("\"'") != std::string_view::npos) {
			return said(ShownText(word), " with a stray quote");
		}
		return said(ShownText(word), "");
	}
}

std::optional<BrokenLine> DescribeBrokenLine(std::string_view text, std::string_view description, const toml::source_position& at)
{
	// Only what the library could read as text and then parse: a line of invalid
	// UTF-8 is no word to quote.
	if (!at || !description.starts_with("Error while parsing ")) {
		return std::nullopt;
	}
	const auto lines = Lines(text);
	if (at.line > lines.size()) {
		return std::nullopt;
	}
	if (description.find("cannot redefine existing table '") != std::string_view::npos) {
		return RepeatedHeader(lines, at);
	}
	return BrokenSwitchValue(lines[at.line - 1], at);
}
