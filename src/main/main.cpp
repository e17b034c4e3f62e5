#include <exception>

#include <fmt/format.h>

#include "REL/Version.h"
#include "SFSE/API.h"
#include "SFSE/Interfaces.h"
#include "SFSE/Log.h"
#include "SFSE/ReportFatal.h"
#include "config/Config.h"
#include "main/Cleanup.h"

namespace
{
	// The host calls these on its own threads; an exception crossing into it would
	// take the game down with no word to the player, so each one stops here.

	void OnMessage(SFSE::MessagingInterface::Message* message) noexcept
	{
		try {
			if (message != nullptr && message->type == 0) {
				EditGameSettings();
			}
		} catch (const std::exception& e) {
			SFSE::ReportFatal(fmt::format("failed to edit the game's settings: {}", e.what()));
		} catch (...) {
			SFSE::ReportFatal("failed to edit the game's settings");
		}
	}

	void OnMenu(void* menu) noexcept
	{
		// The logos are cosmetic: a game function that throws costs the player the
		// removal of a clip, not the session.
		try {
			RemoveMainMenuLogos(static_cast<RE::GameMenu*>(menu));
		} catch (const std::exception& e) {
			try {
				SFSE::log::error("failed to remove the main menu logos: {}", e.what());
			} catch (...) {
			}
		} catch (...) {
			try {
				SFSE::log::error("failed to remove the main menu logos");
			} catch (...) {
			}
		}
	}

	void Load(const SFSE::LoadInterface* loadInterface)
	{
		SFSE::Init(loadInterface, true);

		const auto* record = SFSE::FindPluginVersionRecord();
		const auto version = REL::Version::from_packed(record->plugin_version);
		const std::string_view name = record->plugin_name;
		SFSE::log::info("{} v{}", name, version);

		auto& config = Config::Instance();
		config.Load();

		if (!config.GetBool("MainMenu.Enable", true)) {
			return;
		}

		if (const auto* messaging = SFSE::StoredMessagingInterface()) {
			static_cast<void>(messaging->RegisterListener(OnMessage));
		}
		if (const auto* menu = SFSE::StoredMenuInterface()) {
			menu->AddMenuCallback(OnMenu);
		}
	}
}

extern "C" __declspec(dllexport) bool SFSEPlugin_Load(const SFSE::LoadInterface* loadInterface)
{
	try {
		Load(loadInterface);
	} catch (const std::exception& e) {
		SFSE::ReportFatal(fmt::format("failed to start: {}", e.what()));
	} catch (...) {
		SFSE::ReportFatal("failed to start");
	}
	return true;
}
