#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace SFSE::detail
{
	/// A fatal box must fit on a screen whatever the message holds: a path of a
	/// game folder that is deep or long, or a long exception text. A line of more
	/// characters than this keeps its start and its end (the drive and game folder,
	/// the file name) around an ellipsis; the log keeps the whole message.
	inline constexpr std::size_t box_line_limit = 260;
	/// Lines of the message past this many are left out of the box, the last one
	/// shown then being an ellipsis.
	inline constexpr std::size_t box_message_lines = 16;

	/// \brief The text of a fatal box, in UTF-8: "{place}({line}): {message}", each
	/// message line held to the limits above, and, when there is advice, a blank
	/// line and the advice.
	[[nodiscard]] std::string BoxText(std::string_view place, std::uint32_t line, std::string_view message, std::string_view advice);
}
