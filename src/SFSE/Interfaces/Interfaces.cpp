/*
 * Forwards listener and menu callbacks to the host and finds the plugin's own version record.
 */
#include "SFSE/Interfaces.h"

#include <windows.h>

#include "SFSE/API.h"
#include "SFSE/Log.h"
#include "SFSE/OwnModule.h"

namespace SFSE
{
	bool MessagingInterface::RegisterListener(const char* sender, EventCallback listener) const
	{
		// Needs Init to have run: before that the stored handle is the invalid one.
		const bool registered = register_listener(StoredPluginHandle(), sender, listener);
		if (!registered) {
			log::error("Failed to register messaging listener for {}", sender);
		}
		return registered;
	}

	void MenuInterface::AddMenuCallback(MenuCallback callback) const
	{
		add_menu_callback(callback);
	}

	const PluginVersionRecord* FindPluginVersionRecord() noexcept
	{
		// Null when the plugin's DLL exports no such name.
		return reinterpret_cast<const PluginVersionRecord*>(::GetProcAddress(detail::OwnModule(), "SFSEPlugin_Version"));
	}
}
