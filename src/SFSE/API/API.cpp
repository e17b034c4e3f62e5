#include "SFSE/API.h"

#include <exception>
#include <mutex>

#include <fmt/format.h>

#include "REL/Module.h"
#include "SFSE/API/InterfaceStore.h"
#include "SFSE/Log.h"
#include "SFSE/Logger.h"
#include "SFSE/ReportFatal.h"

namespace SFSE
{
	namespace detail
	{
		template <class T>
		const T* QueryInterface(const LoadInterface* loadInterface, std::uint32_t id)
		{
			const auto* result = static_cast<const T*>(loadInterface->query_interface(id));
			if (result != nullptr && result->Version() > 1) {
				log::warn("interface definition is out of date");
			}
			return result;
		}
	}

	void Init(const LoadInterface* loadInterface, bool logging) noexcept
	{
		if (loadInterface == nullptr) {
			ReportFatal("interface is null", advice::start_through_host);
		}

		if (logging) {
			// Without a log file the plugin still works; the player only loses the
			// record of it. The line goes to whichever logger is in place.
			try {
				log::open_log();
			} catch (const std::exception& e) {
				try {
					log::error("failed to open the log file: {}", e.what());
				} catch (...) {
				}
			}
		}

		// Everything the plugin does to the game hangs on this description: a game
		// whose executable cannot be described is no place to carry on in.
		try {
			static_cast<void>(REL::Module::process_image());
		} catch (const std::exception& e) {
			ReportFatal(fmt::format("failed to read the game's executable: {}", e.what()), advice::verify_game_files);
		} catch (...) {
			ReportFatal("failed to read the game's executable", advice::verify_game_files);
		}

		try {
			auto& store = detail::InterfaceStore::Instance();
			const std::lock_guard guard(store.lock);
			if (!store.initialized) {
				store.pluginHandle = loadInterface->get_plugin_handle();
				store.messagingInterface = detail::QueryInterface<MessagingInterface>(loadInterface, LoadInterface::kMessaging);
				store.trampolineInterface = detail::QueryInterface<TrampolineInterface>(loadInterface, LoadInterface::kTrampoline);
				store.menuInterface = detail::QueryInterface<MenuInterface>(loadInterface, LoadInterface::kMenu);
				store.initialized = true;
			}
		} catch (const std::exception& e) {
			ReportFatal(fmt::format("failed to query the host's interfaces: {}", e.what()), advice::update_host);
		}
	}
}
