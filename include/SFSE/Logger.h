#pragma once

#include <filesystem>
#include <optional>

namespace SFSE::log
{
	/// \brief Documents\My Games\Starfield\SFSE\Logs, or nothing when Windows cannot
	/// name the Documents folder.
	[[nodiscard]] std::optional<std::filesystem::path> log_directory();

	/// \brief Installs the "Global" logger (file and debugger output) as the default
	/// logger. Throws spdlog's error when the file cannot be created.
	void open_log();
}
