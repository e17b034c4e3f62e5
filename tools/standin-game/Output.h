#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace standin
{
	/// \brief Writes one line to standard output at once: the plugin may end the
	/// process at any moment, so nothing may wait in a buffer.
	void PrintLine(std::string_view line);

	/// \brief Says "standin: hang at=STAGE" and spins for ever at full CPU, as a game
	/// stuck in a loop a fault in the plugin can leave it in: only whoever started it
	/// can end it.
	[[noreturn]] void HangForEver(std::string_view stage);

	/// \brief A text value as a double-quoted token with C-style escapes, so that
	/// every report stays on one line whatever the text holds.
	[[nodiscard]] std::string Quote(std::string_view text);

	/// \brief Quote's text, handed to append (taking a std::string_view) a piece at
	/// a time, for a caller that must not allocate.
	template <class Append>
	void QuoteInto(std::string_view text, Append&& append)
	{
		constexpr char digits[] = "0123456789abcdef";
		append("\"");
		for (const char c : text) {
			const auto byte = static_cast<unsigned char>(c);
			switch (c) {
			case '"': append("\\\""); break;
			case '\\': append("\\\\"); break;
			case '\n': append("\\n"); break;
			case '\r': append("\\r"); break;
			case '\t': append("\\t"); break;
			default:
				if (byte < 0x20 || byte == 0x7F) {
					const char escape[] = { '\\', 'x', digits[byte >> 4], digits[byte & 0xF] };
					append(std::string_view(escape, sizeof(escape)));
				} else {
					append(std::string_view(&c, 1));
				}
			}
		}
		append("\"");
	}

	/// \brief Quote of a NUL-terminated text, or the bare token null.
	[[nodiscard]] std::string QuoteOrNull(const char* text);

	[[nodiscard]] std::string Hex(std::uint64_t value, int digits = 0);

	/// \brief UTF-16 to UTF-8.
	[[nodiscard]] std::string Narrow(std::wstring_view text);
	/// \brief UTF-8 to UTF-16.
	[[nodiscard]] std::wstring Widen(std::string_view text);
}
