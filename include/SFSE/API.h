#pragma once

#include "SFSE/Interfaces.h"

namespace SFSE
{
	/// \brief One-time set-up of the host interface layer: the log (when logging is
	/// on), the game module description, the plugin handle and the three interface
	/// queries. A null load interface is fatal. No exception leaves it.
	void Init(const LoadInterface* loadInterface, bool logging = true) noexcept;

	[[nodiscard]] PluginHandle StoredPluginHandle() noexcept;
	[[nodiscard]] const MessagingInterface* StoredMessagingInterface() noexcept;
	[[nodiscard]] const TrampolineInterface* StoredTrampolineInterface() noexcept;
	[[nodiscard]] const MenuInterface* StoredMenuInterface() noexcept;
}
