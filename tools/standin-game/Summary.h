#pragma once

#include <optional>
#include <string>

#include "Options.h"

namespace standin
{
	/// What became of the plugin at start-up, as the summary tells it.
	struct PluginOutcome
	{
		/// The name field of the started plugin's record; none when no plugin was
		/// started.
		std::optional<std::string> name;
		/// The host release's reason for not starting it, as its box shows it.
		std::optional<std::string> hostRefusal;
		/// SFSEPlugin_Load answered false: the plugin declined this game on purpose.
		bool declined = false;
	};

	/// \brief Prints, as a "summary:" line, the game version, platform and host
	/// release the run is: first, so that a run the plugin ends has it too.
	void PrintRanAs(const Options& options);

	/// \brief Prints, as "summary:" lines, what the run did to each of the five main menu
	/// elements and why: the game's state before and after, and the settings entry
	/// (file and switch) or the fallback that decided it; or why the plugin did
	/// nothing (the host refused it, or it declined the game).
	///
	/// The reason is worked out here from the settings files in the current
	/// folder, by the lookup the plugin documents for its players: the custom
	/// file first and the default file second, key by key; a switch counts only
	/// as a TOML boolean. It is compared with what the game shows, so a plugin
	/// that strays from its own rules shows up in the summary.
	void PrintSummary(const Options& options, const PluginOutcome& outcome);
}
