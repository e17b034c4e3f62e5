#pragma once

#include <optional>
#include <string>

#include "GameVersions.h"
#include "HostRecords.h"

namespace standin::host
{
	/// \brief The host release's checks of a plugin's record, in its order and with
	/// its texts: none when it loads the plugin, else the reason it gives ("disabled,
	/// ..."). Looks for the address library file in the current folder as the host
	/// does, on the game version's name without a platform suffix.
	[[nodiscard]] std::optional<std::string> JudgeRecord(const HostRelease& release, const REL::Version& game,
		const PluginVersionRecord& record);

	/// \brief The host's log line for a plugin, as it writes it to sfse.txt in the
	/// Documents folder's My Games\Starfield\SFSE\Logs; printed as "sfse: ..." too.
	void LogPluginResult(const std::string& fileName, const PluginVersionRecord& record, const std::string& result);

	/// \brief The box the host shows when it disabled plugins: printed as "sfse-box: ..."
	/// lines, one per plugin, after the offer of the address library's web page when
	/// that file was missing.
	void ShowDisabledBox(const HostRelease& release, const std::string& fileName, const PluginVersionRecord& record,
		const std::string& result);
}
