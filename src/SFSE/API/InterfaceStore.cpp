/*
 * Holds the process's one interface store and hands out its fields through free functions; until
 * Init has filled it, they return the invalid plugin handle and null pointers.
 */
#include "SFSE/API/InterfaceStore.h"

#include "SFSE/API.h"

namespace SFSE
{
	namespace detail
	{
		InterfaceStore& InterfaceStore::Instance() noexcept
		{
			static InterfaceStore store;
			return store;
		}
	}

	PluginHandle StoredPluginHandle() noexcept { return detail::InterfaceStore::Instance().pluginHandle; }
	const MessagingInterface* StoredMessagingInterface() noexcept { return detail::InterfaceStore::Instance().messagingInterface; }
	const TrampolineInterface* StoredTrampolineInterface() noexcept { return detail::InterfaceStore::Instance().trampolineInterface; }
	const MenuInterface* StoredMenuInterface() noexcept { return detail::InterfaceStore::Instance().menuInterface; }
}
