#include "SFSE/Logger.h"

#include <memory>
#include <string>

#include <fmt/format.h>
#include <spdlog/sinks/basic_file_sink.h>
#include <spdlog/spdlog.h>

#include <windows.h>
#include <objbase.h>
#include <shlobj.h>

#include "SFSE/Interfaces.h"
#include "SFSE/Log.h"
#include "SFSE/Logger/DebuggerOutputSink.h"
#include "SFSE/WindowsHandles.h"

namespace SFSE::log
{
	std::optional<std::filesystem::path> log_directory()
	{
		PWSTR folder = nullptr;
		const HRESULT result = ::SHGetKnownFolderPath(FOLDERID_Documents, 0, nullptr, &folder);
		const unique_cotaskmem_string owner(folder);
		if (result != S_OK || folder == nullptr) {
			error("failed to get known folder path");
			return std::nullopt;
		}
		return std::filesystem::path(folder) / L"My Games" / L"Starfield" / L"SFSE" / L"Logs";
	}

	namespace
	{
		// spdlog takes narrow file names and hands them to the CRT's narrow file
		// functions, which read them in the ANSI code page.
		std::string narrow_for_files(const std::wstring& wide)
		{
			const int length = static_cast<int>(wide.size());
			BOOL lossy = FALSE;
			const int size = ::WideCharToMultiByte(CP_ACP, 0, wide.data(), length, nullptr, 0, nullptr, &lossy);
			std::string narrow(static_cast<std::size_t>(size > 0 ? size : 0), '\0');
			if (size > 0) {
				::WideCharToMultiByte(CP_ACP, 0, wide.data(), length, narrow.data(), size, nullptr, &lossy);
			}
			// A replaced character would make the sink open some other file.
			if (narrow.empty() || lossy) {
				throw spdlog::spdlog_ex("the log file path has no form in the ANSI code page");
			}
			return narrow;
		}
	}

	void open_log()
	{
		const auto folder = log_directory();
		if (!folder) {
			return;
		}

		const std::string_view pluginName = FindPluginVersionRecord()->plugin_name;
		const auto path = *folder / fmt::format("{}.log", pluginName);

		auto fileSink = std::make_shared<spdlog::sinks::basic_file_sink_mt>(narrow_for_files(path.wstring()), true);
		auto debuggerSink = std::make_shared<debugger_output_sink_mt>();

		auto logger = std::make_shared<spdlog::logger>("Global", spdlog::sinks_init_list{ fileSink, debuggerSink });
		logger->set_level(spdlog::level::info);
		logger->flush_on(spdlog::level::info);

		// Also registers it under its name; a second set-up replaces the first.
		spdlog::set_default_logger(std::move(logger));
		spdlog::set_pattern("[%T.%e] [%=5t] [%L] %v", spdlog::pattern_time_type::local);
	}
}
