#include "SFSE/ReportFatal.h"

#include <cstdint>
#include <filesystem>
#include <string>

#include <fmt/format.h>
#include <spdlog/spdlog.h>

#include <windows.h>

#include "SFSE/Log.h"
#include "SFSE/ModuleFileName.h"
#include "SFSE/OwnModule.h"
#include "SFSE/ReportText.h"
#include "SFSE/SourcePath.h"
#include "SFSE/TextConversion.h"

namespace SFSE
{
	namespace
	{
		std::wstring ReportText(std::string_view message, std::string_view advice, const std::source_location& location)
		{
			const auto text = detail::BoxText(detail::TrimSourcePath(location.file_name()), location.line(), message, advice);
			auto wide = detail::Utf8ToUtf16(text);
			return wide.empty() ? std::wstring(L"<character encoding error>") : wide;
		}

		// The plugin's own file name, not the game's.
		std::wstring Caption()
		{
			const auto path = detail::ModuleFileName(detail::OwnModule());
			return path ? std::filesystem::path(*path).filename().wstring() : std::wstring();
		}
	}

	bool ReportError(std::string_view message, bool endProcess, const std::source_location& location) noexcept
	{
		return ReportError(message, {}, endProcess, location);
	}

	bool ReportError(std::string_view message, std::string_view advice, bool endProcess, const std::source_location& location) noexcept
	{
		// Nothing here may throw towards a caller that is already failing; whatever
		// part cannot be built is left out, and the process still ends.
		std::wstring text;
		std::wstring caption;
		try {
			text = ReportText(message, advice, location);
			caption = Caption();
		} catch (...) {
			if (text.empty()) {
				text = L"<character encoding error>";
			}
		}

		try {
			spdlog::default_logger_raw()->log(
				spdlog::source_loc{ location.file_name(), static_cast<int>(location.line()), location.function_name() },
				spdlog::level::critical, "{}", log::Fitted(std::string(message)));
		} catch (...) {
		}

		if (endProcess) {
			::MessageBoxW(nullptr, text.c_str(), caption.empty() ? nullptr : caption.c_str(), 0);
			::TerminateProcess(::GetCurrentProcess(), 1);
			// Terminating the own process does not come back; should it ever, returning
			// would let a caller carry on past a condition it cannot survive.
			::ExitProcess(1);
		}
		return true;
	}

	void ReportFatal(std::string_view message, std::string_view advice, const std::source_location& location) noexcept
	{
		ReportError(message, advice, true, location);
		::ExitProcess(1);
	}
}
