#pragma once

#include <cstdint>
#include <string>
#include <string_view>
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

	/// \brief The record of the last exception a movie function raised on request.
	struct RaisedException
	{
		std::uint32_t code;
		std::uint32_t flags;
		std::uint32_t count;
		std::uintptr_t information[4];
	};

	inline constexpr std::uint32_t kGameCxxCode = 0xE06D7363;
	inline constexpr std::uint32_t kAccessViolationCode = 0xC0000005;

	/// \brief True when the record a handler was given is, field for field, the one
	/// the last failing movie function raised.
	[[nodiscard]] bool IsRaisedRecord(std::uint32_t code, std::uint32_t flags, std::uint32_t count,
		const std::uintptr_t* information);

	/// \brief Builds the settings store, the root movie object and its children.
	void Build(const Options& options);

	/// \brief On a game of the new generation, puts the movie functions and the
	/// settings store pointer at that game's published offsets from the image base,
	/// and traps at every other known game's. Throws when the image cannot hold them.
	void PlaceNewGenerationLayout(const Options& options);

	/// \brief The identifiers the plugin resolves and the addresses behind them,
	/// plus the neighbours of each, which lead to traps rather than to the real thing.
	/// On a game of the new generation the identifiers mean other things: all lead to traps.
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

	/// \brief One of the four edited settings as the game built it and as it is now.
	struct SettingChange
	{
		bool present = false;  // false when left out with --omit-setting
		std::uint64_t before = 0;
		std::uint64_t after = 0;
		std::string textBefore;  // for a text setting, the texts behind the pointers
		std::string textAfter;
	};
	[[nodiscard]] SettingChange EditedSetting(std::string_view name);

	/// \brief Whether the root movie object had a child of that name when built, and has it now.
	struct ChildChange
	{
		bool before = false;
		bool after = false;
	};
	[[nodiscard]] ChildChange RootChild(std::string_view name);
}
