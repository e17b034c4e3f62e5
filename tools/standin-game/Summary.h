#pragma once

#include <optional>
#include <string>

namespace standin
{
	/// \brief Prints, as "summary:" lines, what the run did to each of the five
	/// main menu elements and why: the game's state before and after, and the
	/// settings entry (file and switch) or the fallback that decided it.
	///
	/// The reason is worked out here from the settings files in the current
	/// folder, by the lookup the plugin documents for its players: the custom
	/// file first and the default file second, key by key; a switch counts only
	/// as a TOML boolean. It is compared with what the game shows, so a plugin
	/// that strays from its own rules shows up in the summary.
	/// \param pluginName the name field of the loaded plugin's record; none when
	/// no plugin was loaded.
	void PrintSummary(const std::optional<std::string>& pluginName);
}
