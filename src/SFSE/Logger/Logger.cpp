#include "SFSE/Logger.h"

#include <memory>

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

	void open_log()
	{
		const auto folder = log_directory();
		if (!folder) {
			return;
		}

		const std::string_view pluginName = FindPluginVersionRecord()->plugin_name;
		const auto path = *folder / fmt::format("{}.log", pluginName);

		// By its wide name (spdlog built with wide file names): a Documents folder
		// whose letters the ANSI code page lacks, or holds only as look-alikes, is
		// still the folder the log goes to.
		auto fileSink = std::make_shared<spdlog::sinks::basic_file_sink_mt>(path.wstring(), true);
		auto debuggerSink = std::make_shared<debugger_output_sink_mt>();

		auto logger = std::make_shared<spdlog::logger>("Global", spdlog::sinks_init_list{ fileSink, debuggerSink });
		logger->set_level(spdlog::level::info);
		logger->flush_on(spdlog::level::info);

		// Also registers it under its name; a second set-up replaces the first.
		spdlog::set_default_logger(std::move(logger));
		spdlog::set_pattern("[%T.%e] [%=5t] [%L] %v", spdlog::pattern_time_type::local);
	}
}
