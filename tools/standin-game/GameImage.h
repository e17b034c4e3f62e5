#pragma once

#include <filesystem>
#include <optional>

#include "Options.h"
#include "REL/Version.h"

namespace standin
{
	/// \brief The exit code of a game that cannot be started, or whose host refuses it.
	inline constexpr int kExitHost = 6;

	/// \brief The running executable's full path, or an empty one when Windows cannot give it.
	[[nodiscard]] std::filesystem::path OwnPath();

	/// \brief The product version in the running executable's version resource, or
	/// none when it has no usable one.
	[[nodiscard]] std::optional<REL::Version> OwnProductVersion();

	/// \brief As the script extender's loader starts the game: writes a copy of the
	/// stand-in whose version resource holds the options' game version, as
	/// Starfield.exe in the current folder (the game folder), starts it with the same
	/// switches and waits for it. Its output is this process's. The result is its
	/// exit code, or kExitHost when it cannot be started.
	[[nodiscard]] int RunAsGame(const Options& options, int argc, wchar_t** argv);
}
