#pragma once

#include <source_location>
#include <string_view>

namespace SFSE
{
	/// \brief Reports a condition the plugin cannot work past: a critical log line and,
	/// with endProcess set, a message box naming the source place, then the end of the
	/// game process with exit code 1.
	/// \return true whenever it returns; with endProcess set it does not return.
	bool ReportError(std::string_view message, bool endProcess,
		const std::source_location& location = std::source_location::current()) noexcept;

	/// \brief ReportError whose box also tells the player, under the message, what
	/// to do about it. The log line is the message alone.
	bool ReportError(std::string_view message, std::string_view advice, bool endProcess,
		const std::source_location& location = std::source_location::current()) noexcept;

	/// \brief ReportError with endProcess set: never returns to its caller. The
	/// advice is required so that no fatal box leaves the player without a next step.
	[[noreturn]] void ReportFatal(std::string_view message, std::string_view advice,
		const std::source_location& location = std::source_location::current()) noexcept;

	/// What a player can do about the fatal reports of the host side and of the
	/// plugin itself, one line each, shown under the message.
	namespace advice
	{
		inline constexpr std::string_view start_through_host =
			"Start the game through sfse_loader.exe, with the SFSE release made for your game version.";
		inline constexpr std::string_view verify_game_files =
			"Verify the game's files (Steam: Properties, Installed Files, Verify integrity of game files), then start the game "
			"through sfse_loader.exe.";
		inline constexpr std::string_view update_host =
			"Update SFSE to the release made for your game version; if it persists, please report it with the log.";
		inline constexpr std::string_view report_and_remove =
			"Please report this with the log; until it is fixed, remove the plugin.";
		// The edits look the settings store up before any switch is read, so keeping
		// the three elements would not spare the failing step: only the master switch
		// keeps the plugin out of the game's start.
		inline constexpr std::string_view report_and_turn_off =
			"Please report this with the log; until it is fixed, set Enable = false under [MainMenu] in "
			"quiet-lobby-kit_custom.toml, or remove the plugin.";
	}
}
