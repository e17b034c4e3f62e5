#pragma once

#include <cstdint>
#include <vector>

#include "GameRecords.h"
#include "Options.h"

namespace standin::game
{
	/// \brief One game address that the stand-in publishes in its address library.
	struct PublishedAddress
	{
		std::uint64_t id;
		std::uintptr_t address;
		const char* what;
	};

	/// \brief Builds the settings store, the root movie object and its children.
	void Build(const Options& options);

	/// \brief The identifiers the plugin resolves and the addresses behind them,
	/// plus the neighbours of each, which lead to traps rather than to the real thing.
	[[nodiscard]] std::vector<PublishedAddress> PublishedAddresses();

	/// \brief A new menu record as the host hands it to a menu callback; null for
	/// a null delivery. The record lives until the process ends.
	[[nodiscard]] GameMenu* MakeMenu(const MenuDelivery& delivery);

	/// \brief With --restore-settings, puts the four edited settings back as they were
	/// built, so that the next message's edits show by themselves.
	void RestoreSettingsIfAsked();

	/// \brief One line with the four edited settings' values as they are now.
	void PrintSettingsAfterMessage(std::uint32_t type);

	/// \brief Prints what became of the settings, the menus and the root object.
	void PrintReport();
}
