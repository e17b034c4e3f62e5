#pragma once

// Settings files that the plugin must refuse, made on the spot: nested past its
// limit or saved as UTF-16 or UTF-32. The unit, fault and end-to-end tests each
// feed the same texts to their own layer, so that a limit tested in one is the
// one met in the others.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace settings_text
{
	/// \brief A dotted key of that many parts, "a.a.a".
	inline std::string Dotted(std::size_t parts, std::string_view part = "a", std::string_view dot = ".")
	{
		std::string key(part);
		for (std::size_t i = 1; i < parts; ++i) {
			key += dot;
			key += part;
		}
		return key;
	}

	/// \brief A key that many levels deep on one line, "a.a.a = 1", or a table header as deep.
	inline std::string Nested(std::size_t levels, bool header)
	{
		return header ? "[" + Dotted(levels) + "]\n" : Dotted(levels) + " = 1\n";
	}

	/// \brief [[a]], [[a.a]], [[a.a.a]] and so on, that many headers: each in the
	/// last table of the list before, so that each part but the last stands for a
	/// list and its table, two levels.
	inline std::string ListsInLists(std::size_t headers)
	{
		std::string text;
		for (std::size_t parts = 1; parts <= headers; ++parts) {
			text += "[[" + Dotted(parts) + "]]\n";
		}
		return text;
	}

	/// \brief Dotted keys naming that many keys and tables in all, 32 to a line,
	/// each line's first part its own: "k1.a.a...a = 1".
	inline std::string ManyNames(std::size_t names)
	{
		std::string text;
		for (std::size_t line = 1; names > 0; ++line) {
			const std::size_t parts = names < 32 ? names : 32;
			text += "k" + std::to_string(line) + (parts > 1 ? "." + Dotted(parts - 1) : "") + " = 1\n";
			names -= parts;
		}
		return text;
	}

	/// \brief ASCII text as UTF-16 behind its byte order mark, low byte first unless asked.
	inline std::string Utf16WithMark(std::string_view ascii, bool highByteFirst = false)
	{
		std::string bytes = highByteFirst ? "\xFE\xFF" : "\xFF\xFE";
		for (const char c : ascii) {
			bytes.push_back(highByteFirst ? '\0' : c);
			bytes.push_back(highByteFirst ? c : '\0');
		}
		return bytes;
	}

	/// \brief Text in UTF-16 (from a u"" literal) or UTF-32 (from a U"" literal),
	/// each unit low byte first unless asked, behind its byte order mark if asked:
	/// the forms Windows tools save a file in.
	template <class Unit>
	std::string Wide(std::basic_string_view<Unit> text, bool highByteFirst, bool mark)
	{
		std::basic_string<Unit> units;
		if (mark) {
			units += static_cast<Unit>(0xFEFF);
		}
		units += text;
		std::string bytes;
		for (const Unit unit : units) {
			for (std::size_t i = 0; i < sizeof(Unit); ++i) {
				const std::size_t shift = 8 * (highByteFirst ? sizeof(Unit) - 1 - i : i);
				bytes.push_back(static_cast<char>((static_cast<std::uint32_t>(unit) >> shift) & 0xFF));
			}
		}
		return bytes;
	}

	/// \brief ASCII text as UTF-16, low byte first, without a mark, as some Windows tools write it.
	inline std::string Utf16WithoutMark(std::string_view ascii)
	{
		std::string bytes;
		for (const char c : ascii) {
			bytes.push_back(c);
			bytes.push_back('\0');
		}
		return bytes;
	}
}
