#pragma once

#include <mutex>

#include "SFSE/Interfaces.h"

namespace SFSE::detail
{
	/// What the host handed over, fixed once by the first initialisation. The getters
	/// read it without the lock: it is written only under the lock, inside Init, on
	/// the thread that reads it next, before any callback is registered.
	struct InterfaceStore
	{
		[[nodiscard]] static InterfaceStore& Instance() noexcept;

		PluginHandle pluginHandle{ kInvalidPluginHandle };
		const TrampolineInterface* trampolineInterface{ nullptr };
		const MessagingInterface* messagingInterface{ nullptr };
		const MenuInterface* menuInterface{ nullptr };
		std::mutex lock;
		bool initialized{ false };
	};
}
