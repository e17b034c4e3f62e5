#pragma once

#include "HostRecords.h"
#include "Options.h"

namespace standin::host
{
	/// \brief Sets up the host's records as the options ask.
	void Build(const Options& options);

	/// \brief The load record handed to SFSEPlugin_Load.
	[[nodiscard]] const LoadInterface* Load();

	/// \brief Sends each message of the options to the listeners registered for "SFSE".
	void DeliverMessages();

	/// \brief Hands each menu of the options to every registered menu callback.
	void DeliverMenus();

	/// \brief From inside a game function: hands a new main menu to every menu
	/// callback, each inside a frame-based handler that takes what it lets out.
	void DeliverReenteredMenu();
}
