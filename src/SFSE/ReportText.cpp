#include "SFSE/ReportText.h"

#include <vector>

#include <fmt/format.h>

namespace SFSE::detail
{
	namespace
	{
		constexpr std::string_view ellipsis = "\xE2\x80\xA6";  // U+2026

		bool IsContinuation(char byte) noexcept
		{
			return (static_cast<unsigned char>(byte) & 0xC0) == 0x80;
		}

		// Byte offsets of the first byte of each character; a byte that is not valid
		// UTF-8 counts as a character of its own, so a cut never splits a valid one.
		std::vector<std::size_t> CharacterStarts(std::string_view text)
		{
			std::vector<std::size_t> starts;
			for (std::size_t at = 0; at < text.size(); ++at) {
				if (!IsContinuation(text[at]) || starts.empty() || at - starts.back() >= 4) {
					starts.push_back(at);
				}
			}
			return starts;
		}

		std::string HoldLine(std::string_view line)
		{
			const auto starts = CharacterStarts(line);
			if (starts.size() <= box_line_limit) {
				return std::string(line);
			}
			// The end holds more: a path's file name and the folders just above it
			// tell a player more than its middle does.
			constexpr std::size_t head = 100;
			constexpr std::size_t tail = box_line_limit - head - 1;
			return fmt::format("{}{}{}", line.substr(0, starts[head]), ellipsis, line.substr(starts[starts.size() - tail]));
		}
	}

	std::string BoxText(std::string_view place, std::uint32_t line, std::string_view message, std::string_view advice)
	{
		std::string held;
		std::size_t lines = 0;
		while (true) {
			const std::size_t end = message.find('\n');
			if (++lines == box_message_lines && end != std::string_view::npos) {
				held += ellipsis;
				break;
			}
			held += HoldLine(message.substr(0, end));
			if (end == std::string_view::npos) {
				break;
			}
			held += '\n';
			message.remove_prefix(end + 1);
		}
		if (advice.empty()) {
			return fmt::format("{}({}): {}", place, line, held);
		}
		return fmt::format("{}({}): {}\n\n{}", place, line, held, advice);
	}
}
