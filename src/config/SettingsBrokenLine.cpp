#include "config/SettingsBrokenLine.h"

#include <algorithm>
#include <cstdint>
#include <string>

#include <fmt/format.h>

#include "config/SettingsLoad.h"
#include "config/SettingsScanner.h"
#include "config/SettingsSpelling.h"
#include "config/Utf8Text.h"

namespace
{
	// A piece of a file's line as a log line shows it: escaped as the warnings
	// escape keys and cut where it would pass as many bytes.
	[[nodiscard]] std::string ShownText(std::string_view text)
	{
		constexpr std::size_t kShown = 64;
		std::string out;
		if (!AppendEscapedWithin(out, text, false, kShown)) {
			out += "...";
		}
		return out;
	}

	// What the file holds, set apart from the sentence around it in square
	// brackets, so that "true;" reads as found and its quotes as the file's own.
	[[nodiscard]] std::string Found(std::string_view text)
	{
		return "[" + ShownText(text) + "]";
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

	// The rest of the line from a byte on, without its line end.
	[[nodiscard]] std::string_view RestOfLine(std::string_view text, std::size_t from) noexcept
	{
		from = std::min(from, text.size());
		return text.substr(from, text.find('\n', from) - from);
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

	// A word TOML reads as a number: a switch set to one is no broken value, and
	// what the library refused on its line lies elsewhere.
	[[nodiscard]] bool IsNumberWord(std::string_view word) noexcept
	{
		return !word.empty() && word.find_first_not_of("0123456789+-._eE") == std::string_view::npos &&
		       word.find_first_of("0123456789") != std::string_view::npos;
	}

	class Describer
	{
	public:
		Describer(std::string_view text, const SettingsScan& scan, std::size_t stop) noexcept :
			_text(text), _scan(scan), _stop(stop)
		{}

		[[nodiscard]] std::optional<BrokenLine> Describe() const
		{
			// A string never closed takes in what follows it: what the library
			// stumbled on after its start is that string's text.
			if (const auto& unclosed = _scan.unclosed; unclosed && unclosed->begin < _stop) {
				const auto* line = LineAt(unclosed->begin);
				if (unclosed->open.size() == 1 && line && line->kind == ScannedLine::Kind::keyValue && !line->instead &&
					line->value == unclosed->begin) {
					if (auto value = SwitchValue(*line)) {
						return value;
					}
				}
				const bool multiLine = unclosed->open.size() == 3;
				return BrokenLine{ multiLine ? "a text in triple quotes opens here and is never closed, so the rest of the file is read as that text; close it with the same three quotes"
									   : "a text in quotes opens here and is not closed on its line; close it with the same quote on that line",
					PositionOf(_text, unclosed->begin) };
			}
			const auto* line = LineAt(_stop);
			if (!line) {
				return std::nullopt;
			}
			const auto here = _text.substr(_stop);
			switch (line->kind) {
			case ScannedLine::Kind::stray:
				return _stop == line->begin ? Stray() : std::nullopt;
			case ScannedLine::Kind::header:
				return _stop == line->begin ? RepeatedHeader(*line) : std::nullopt;
			case ScannedLine::Kind::listHeader:
				return std::nullopt;
			case ScannedLine::Kind::keyValue:
				break;
			}
			if (line->instead) {
				return _stop == *line->instead ? AfterKey(*line) : std::nullopt;
			}
			if (_stop < line->value) {
				return std::nullopt;
			}
			// After the value and a blank: "true;" is a value misspelt, "true ;" a comment.
			if (_stop > line->value && (here.starts_with("//") || (here.starts_with(";") && IsBlank(_text[_stop - 1])))) {
				return NoComment(here.starts_with(";") ? ";" : "//");
			}
			if (auto value = SwitchValue(*line)) {
				return value;
			}
			return RepeatedKey(*line);
		}

	private:
		// The scanned line the byte stands in: the last one that starts on its line
		// at or before it.
		[[nodiscard]] const ScannedLine* LineAt(std::size_t byte) const noexcept
		{
			const auto& lines = _scan.lines;
			const auto after = std::upper_bound(lines.begin(), lines.end(), byte, [](std::size_t b, const ScannedLine& l) { return b < l.begin; });
			if (after == lines.begin()) {
				return nullptr;
			}
			const auto& line = *(after - 1);
			return _text.substr(line.begin, byte - line.begin).find('\n') == std::string_view::npos ? &line : nullptr;
		}

		[[nodiscard]] std::string_view KeyAsWritten(const ScannedLine& line) const noexcept
		{
			return _text.substr(line.begin, line.keyEnd - line.begin);
		}

		[[nodiscard]] std::optional<char32_t> LetterAtStop() const noexcept
		{
			std::size_t length = 1;
			return DecodeUtf8(_text.substr(_stop), length);
		}

		[[nodiscard]] std::optional<BrokenLine> NoComment(std::string_view mark) const
		{
			return BrokenLine{ fmt::format("'{}' starts no comment here: write '#' for a comment", mark), PositionOf(_text, _stop) };
		}

		// Where a key or a header should start: the comment of the game's own INI
		// files, or a letter that does not show before the key.
		[[nodiscard]] std::optional<BrokenLine> Stray() const
		{
			const auto here = _text.substr(_stop);
			if (here.starts_with(";") || here.starts_with("//")) {
				return NoComment(here.starts_with(";") ? ";" : "//");
			}
			const auto c = LetterAtStop();
			if (c && DoesNotShow(*c)) {
				return BrokenLine{ fmt::format("U+{:04X}, a letter that does not show, stands before the key; retype the key", static_cast<std::uint32_t>(*c)),
					PositionOf(_text, _stop) };
			}
			return std::nullopt;
		}

		// What stands after a key where TOML takes its '='.
		[[nodiscard]] std::optional<BrokenLine> AfterKey(const ScannedLine& line) const
		{
			const auto key = ShownText(KeyAsWritten(line));
			if (_text.substr(_stop).starts_with(":")) {
				return BrokenLine{ fmt::format("{} is followed by ':'; write '=' between a key and its value", key), PositionOf(_text, _stop) };
			}
			const auto c = LetterAtStop();
			if (c && DoesNotShow(*c)) {
				return BrokenLine{ fmt::format("{} is followed by U+{:04X}, a letter that does not show; retype the key", key,
									   static_cast<std::uint32_t>(*c)),
					PositionOf(_text, _stop) };
			}
			return std::nullopt;
		}

		// A header the library refused as a table it already has: the guide's example
		// pasted once for each element. The names compare as the library reads them.
		[[nodiscard]] std::optional<BrokenLine> RepeatedHeader(const ScannedLine& header) const
		{
			if (header.path.empty()) {
				return std::nullopt;
			}
			const auto& lines = _scan.lines;
			const auto* first = static_cast<const ScannedLine*>(nullptr);
			bool byKey = false;
			for (const auto& earlier : lines) {
				if (&earlier == &header) {
					break;
				}
				if (earlier.kind == ScannedLine::Kind::header && earlier.path == header.path) {
					first = &earlier;
					break;
				}
				byKey = byKey || (earlier.kind == ScannedLine::Kind::keyValue && earlier.path.size() > header.path.size() &&
									 std::equal(header.path.begin(), header.path.end(), earlier.path.begin()));
			}
			if (!first && !byKey) {
				return std::nullopt;
			}
			const bool ours = !header.path.empty() && header.path[0] == "MainMenu" && (header.path.size() == 1 || (header.path.size() == 2 && header.path[1] == "UI"));
			return BrokenLine{ fmt::format("[{}] is written a second time ({}); write the table once, with every {} under it",
								   ShownText(TrimBlanks(_text.substr(header.begin + 1, header.keyEnd - header.begin - 1))),
								   first ? fmt::format("first on line {}", PositionOf(_text, first->begin).line) : std::string("made above by a key"),
								   ours ? "switch" : "key"),
				PositionOf(_text, header.begin) };
		}

		// A key set a second time in the same table.
		[[nodiscard]] std::optional<BrokenLine> RepeatedKey(const ScannedLine& line) const
		{
			for (const auto& earlier : _scan.lines) {
				if (&earlier == &line) {
					break;
				}
				if (earlier.kind == ScannedLine::Kind::keyValue && earlier.list == line.list && earlier.path == line.path) {
					return BrokenLine{ fmt::format("{} is written a second time (first on line {}); write it once, with the value you mean",
										   ShownText(KeyAsWritten(line)), PositionOf(_text, earlier.begin).line),
						PositionOf(_text, line.begin) };
				}
			}
			return std::nullopt;
		}

		// A key that names a switch, given a value the library could not read.
		[[nodiscard]] std::optional<BrokenLine> SwitchValue(const ScannedLine& line) const
		{
			if (!IsLikelySwitch(line.path.back())) {
				return std::nullopt;
			}
			const auto key = ShownText(KeyAsWritten(line));
			const auto rest = TrimBlanks(RestOfLine(_text, line.value));
			const auto said = [&](std::string_view found, std::string_view how) {
				return BrokenLine{ fmt::format("{} is set to {}{}; a switch takes true or false, in lower case without quotes", key, found, how),
					PositionOf(_text, line.value) };
			};
			if (rest.empty() || rest.front() == '#') {
				return said("nothing", "");
			}
			if (rest.front() == '"' || rest.front() == '\'') {
				// A whole string is no fault of its own: what follows it is.
				if (!_scan.unclosed || _scan.unclosed->begin != line.value || _scan.unclosed->open.size() != 1) {
					return std::nullopt;
				}
				return said(Found(rest), " without its closing quote");
			}
			// One word, then at most a comment.
			std::size_t wordEnd = 0;
			while (wordEnd < rest.size() && !IsBlank(rest[wordEnd]) && rest[wordEnd] != '#') {
				++wordEnd;
			}
			const auto word = rest.substr(0, wordEnd);
			const auto after = TrimBlanks(rest.substr(wordEnd));
			if ((!after.empty() && after.front() != '#') || word == "true" || word == "false" || IsNumberWord(word) || word.front() == '[' ||
				word.front() == '{' || word.front() == '=') {
				return std::nullopt;
			}
			if (HasCurlyQuote(word)) {
				return said(Found(word), " in curly quotes");
			}
			if (word.find_first_of("\"'") != std::string_view::npos) {
				return said(Found(word), " with a stray quote");
			}
			return said(Found(word), "");
		}

		std::string_view _text;
		const SettingsScan& _scan;
		std::size_t _stop;  // the byte the library stopped at
	};
}

bool DoesNotShow(char32_t c) noexcept
{
	return c == 0xA0 || c == 0x1680 || (c >= 0x2000 && c <= 0x200A) || c == 0x202F || c == 0x205F || c == 0x3000 ||
	       (c >= 0x80 && IsHiddenCharacter(c));
}

std::string WithoutUnseenLetters(std::string_view text)
{
	std::string out;
	for (std::size_t i = 0; i < text.size();) {
		std::size_t length = 1;
		const auto c = DecodeUtf8(text.substr(i), length);
		if (!c || !DoesNotShow(*c)) {
			out.append(text.substr(i, length));
		}
		i += length;
	}
	return out;
}

std::optional<BrokenLine> DescribeBrokenLine(std::string_view text, const toml::source_position& at)
{
	if (!at) {
		return std::nullopt;
	}
	// The library reads the text as UTF-8 before anything else: bytes that are none
	// up to where it stopped are its fault to name, and no word to quote.
	// The library names a broken sequence at its place or at the letter before it,
	// and a line quoted must be UTF-8 to its end.
	const std::size_t stop = OffsetOf(text, at);
	const std::size_t invalid = Utf8Prefix(text);
	if (invalid < text.size() && invalid <= std::max(stop + RestOfLine(text, stop).size(), stop + 4)) {
		return std::nullopt;
	}
	const auto scan = ScanSettings(text, true);
	// A string that runs to the end of the file takes in all of it: the library
	// reads it to the end, or to the first broken sequence, which is then its fault.
	if (scan.unclosed && scan.unclosed->open.size() == 3 && invalid < text.size()) {
		return std::nullopt;
	}
	return Describer(text, scan, stop).Describe();
}
