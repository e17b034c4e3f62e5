#include "SFSE/ReportFatal.h"

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <spdlog/spdlog.h>

#include <windows.h>

#include "SFSE/OwnModule.h"
#include "SFSE/SourcePath.h"
#include "SFSE/TextConversion.h"

namespace SFSE
{
	namespace
	{
		std::wstring ReportText(std::string_view message, const std::source_location& location)
		{
			const auto text = fmt::format("{}({}): {}", detail::TrimSourcePath(location.file_name()), location.line(), message);
			auto wide = detail::Utf8ToUtf16(text);
			return wide.empty() ? std::wstring(L"<character encoding error>") : wide;
		}

		// The plugin's own file name, read into room that grows until the path fits.
		std::wstring Caption()
		{
			std::vector<wchar_t> buffer(260);
			for (;;) {
				const DWORD length = ::GetModuleFileNameW(detail::OwnModule(), buffer.data(), static_cast<DWORD>(buffer.size()));
				if (length == 0) {
					return {};
				}
				if (length < buffer.size()) {
					return std::filesystem::path(std::wstring_view(buffer.data(), length)).filename().wstring();
				}
				if (buffer.size() > 0xFFFFFFFFull / 2) {
					return {};
				}
				buffer.resize(buffer.size() * 2);
			}
		}
	}

	bool ReportError(std::string_view message, bool endProcess, const std::source_location& location) noexcept
	{
		// Nothing here may throw towards a caller that is already failing; whatever
		// part cannot be built is left out, and the process still ends.
		std::wstring text;
		std::wstring caption;
		try {
			text = ReportText(message, location);
			caption = Caption();
		} catch (...) {
			if (text.empty()) {
				text = L"<character encoding error>";
			}
		}

		try {
			spdlog::default_logger_raw()->log(
				spdlog::source_loc{ location.file_name(), static_cast<int>(location.line()), location.function_name() },
				spdlog::level::critical, "{}", message);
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

	void ReportFatal(std::string_view message, const std::source_location& location) noexcept
	{
		ReportError(message, true, location);
		::ExitProcess(1);
	}
}
