#include <exception>
#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "RE/GameCall.h"
#include "REL/ID/KnownOffsets.h"
#include "REL/Module.h"
#include "REL/Version.h"
#include "SFSE/API.h"
#include "SFSE/Interfaces.h"
#include "SFSE/Log.h"
#include "SFSE/ReportFatal.h"
#include "config/Config.h"
#include "main/Cleanup.h"
#include "main/CleanupReport.h"

namespace
{
	RepeatFilter settingsEditsLogged;
	RepeatFilter logoRemovalsLogged;

	// What the cleanup did is worth a line, but never the player's session: a line
	// that cannot be written is dropped.
	template <class Outcome, class Describe>
	void LogOutcome(RepeatFilter& filter, const Outcome& outcome, Describe describe) noexcept
	{
		try {
			if (filter.Changed(OutcomeCode(outcome))) {
				SFSE::log::info("{}", describe(outcome, Config::Instance()));
			}
		} catch (...) {
		}
	}

	// The host calls these on its own threads; an exception of the plugin's own
	// crossing into it would take the game down with no word to the player, so
	// each one stops here.

	void OnMessage(SFSE::MessagingInterface::Message* message) noexcept
	{
		try {
			if (message != nullptr && message->type == 0) {
				LogOutcome(settingsEditsLogged, EditGameSettings(), DescribeSettingsEdits);
			}
		} catch (const std::exception& e) {
			SFSE::ReportFatal(fmt::format("failed to edit the game's settings: {}", e.what()), SFSE::advice::report_and_turn_off);
		} catch (...) {
			SFSE::ReportFatal("failed to edit the game's settings", SFSE::advice::report_and_turn_off);
		}
	}

	void LogLogoFailure(const char* what) noexcept
	{
		try {
			if (what != nullptr) {
				SFSE::log::error("failed to remove the main menu logos: {}", what);
			} else {
				SFSE::log::error("failed to remove the main menu logos");
			}
		} catch (...) {
		}
	}

	// Not noexcept: an exception that came out of a game function is the game's,
	// and it travels on to the host as it came, with the fetched clip already given
	// back (RE/GameCall.h). Only the plugin's own failures stop here. The logos are
	// cosmetic: such a failure costs the player the removal of a clip, not the
	// session. The outcome is logged only once every game call is behind us.
	void OnMenu(void* menu)
	{
		std::optional<LogoRemovals> removals;
		try {
			removals = RemoveMainMenuLogos(static_cast<RE::GameMenu*>(menu));
		} catch (const std::exception& e) {
			if (RE::TakeGameExceptionInFlight()) {
				throw;
			}
			LogLogoFailure(e.what());
		} catch (...) {
			if (RE::TakeGameExceptionInFlight()) {
				throw;
			}
			LogLogoFailure(nullptr);
		}
		if (removals) {
			LogOutcome(logoRemovalsLogged, *removals, DescribeLogoRemovals);
		}
	}

	// "1.15.216.0, 1.15.222.0 and 1.16.236.0": every part of every game, in the form
	// the line gives the running game, so that a player whose game differs from a
	// listed one in the build part alone (1.15.216.1) sees that it is not listed.
	std::string KnownGamesText()
	{
		std::vector<std::string> games;
		for (const auto& row : REL::known_offsets_table) {
			games.push_back(row.game.text("."));
		}
		return List(games);
	}

	// A game whose address library is of the new generation and for which this
	// build carries no offsets: the plugin has no way to find anything in it, and
	// the host is told so. Hosts of that generation load the plugin only on the
	// games its record names, each of which has a row; this is for any other host.
	// Such a game may be older than the newest row (a beta, a build between two
	// releases), and then a newer plugin is not what it needs.
	bool LacksTheGamesOffsets(std::string_view name)
	{
		const auto& game = REL::Module::process_image().version();
		if (!REL::is_new_generation_game(game) || REL::find_known_offsets(game) != nullptr) {
			return false;
		}
		const bool newer = game > REL::newest_known_game();
		SFSE::log::error("game version {} {} {}: this build carries offsets for {} only, so it changes nothing in this game", game,
			newer ? "needs a newer build of" : "is unknown to", name, KnownGamesText());
		return true;
	}

	bool Load(const SFSE::LoadInterface* loadInterface)
	{
		SFSE::Init(loadInterface, true);

		const auto* record = SFSE::FindPluginVersionRecord();
		const auto version = REL::Version::from_packed(record->plugin_version);
		const std::string_view name = record->plugin_name;
		SFSE::log::info("{} v{}", name, version);

		if (LacksTheGamesOffsets(name)) {
			return false;
		}

		auto& config = Config::Instance();
		config.Load();

		if (!config.GetSwitch(SwitchName::enable)) {
			// A player who turned the plugin off and forgot, or whose file did it
			// unasked, reads it in the log next to the start-up line.
			SFSE::log::info("{}", DescribePluginOff(config));
			return true;
		}

		if (const auto* messaging = SFSE::StoredMessagingInterface()) {
			static_cast<void>(messaging->RegisterListener(OnMessage));
		}
		if (const auto* menu = SFSE::StoredMenuInterface()) {
			menu->AddMenuCallback(OnMenu);
		}
		return true;
	}
}

extern "C" __declspec(dllexport) bool SFSEPlugin_Load(const SFSE::LoadInterface* loadInterface)
{
	try {
		return Load(loadInterface);
	} catch (const std::exception& e) {
		SFSE::ReportFatal(fmt::format("failed to start: {}", e.what()), SFSE::advice::report_and_remove);
	} catch (...) {
		SFSE::ReportFatal("failed to start", SFSE::advice::report_and_remove);
	}
	return true;
}
