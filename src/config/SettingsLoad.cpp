#include "config/SettingsLoad.h"

#include <algorithm>
#include <fstream>
#include <memory>

#include <fmt/format.h>

#include "config/SettingsNesting.h"

namespace
{
	[[nodiscard]] toml::parse_result Refused(std::string description, const toml::source_position& at, std::string_view path)
	{
		return toml::parse_result(toml::parse_error(std::move(description), at, std::make_shared<const std::string>(path)));
	}

	// A code unit of the text a settings file may start with: printable, a tab or a line end.
	[[nodiscard]] constexpr bool IsTextUnit(unsigned char c) noexcept
	{
		return c == '\t' || c == '\r' || c == '\n' || (c >= 0x20 && c != 0x7F && (c < 0x80 || c >= 0xA0));
	}

	// Notepad's "Unicode" is UTF-16 with a byte order mark, some editors put a UTF-8
	// one in front of it, and some tools write UTF-16 with none; the library sees
	// only an invalid UTF-8 sequence or a NUL in each, which does not tell a player
	// what to do. Without a mark, a first line of text has a zero byte beside every
	// letter, which UTF-8 text never has.
	[[nodiscard]] bool SavedAsUtf16(std::string_view text) noexcept
	{
		if (text.starts_with("\xEF\xBB\xBF")) {
			text.remove_prefix(3);
		}
		if (text.starts_with("\xFF\xFE") || text.starts_with("\xFE\xFF")) {
			return true;
		}
		constexpr std::size_t kUnitsChecked = 32;
		const std::size_t units = std::min(text.size() / 2, kUnitsChecked);
		for (const std::size_t lowAt : { 0, 1 }) {
			std::size_t i = 0;
			for (; i < units; ++i) {
				const auto low = static_cast<unsigned char>(text[2 * i + lowAt]);
				const auto high = static_cast<unsigned char>(text[2 * i + 1 - lowAt]);
				if (high != 0 || !IsTextUnit(low)) {
					break;
				}
				if (low == '\n') {
					return true;
				}
			}
			if (units > 0 && i == units) {
				return true;
			}
		}
		return false;
	}
}

toml::parse_result ParseSettings(std::string_view text, std::string_view path)
{
	if (text.size() > kLargestSettingsFile) {
		return Refused(fmt::format("the file is larger than {} KiB ({} bytes), far more than settings take", kLargestSettingsFile / 1024,
						   kLargestSettingsFile),
			{}, path);
	}
	if (SavedAsUtf16(text)) {
		return Refused("the file is saved as UTF-16; save it as UTF-8", {}, path);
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
