#pragma once

#include <source_location>
#include <string_view>

namespace SFSE
{
	/// \brief Reports a condition the plugin cannot work past: a critical log line and,
	/// with endProcess set, a message box naming the source place, then the end of the
	/// game process with exit code 1.
	/// \return true whenever it returns; with endProcess set it does not return.
	bool ReportError(std::string_view message, bool endProcess,
		const std::source_location& location = std::source_location::current()) noexcept;

	/// \brief ReportError with endProcess set: never returns to its caller.
	[[noreturn]] void ReportFatal(std::string_view message,
		const std::source_location& location = std::source_location::current()) noexcept;
}
