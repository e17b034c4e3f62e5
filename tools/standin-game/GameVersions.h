#pragma once

// What the stand-in knows of the real game versions and host releases: which
// game each host release runs, which record flags it accepts and when it looks
// for the address library, and where the games of the new address library
// generation keep the four things the plugin uses. Written from the host's
// published facts, apart from the plugin's own table on purpose.

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "REL/Version.h"

namespace standin
{
	/// When a host release demands the address library file of a record that
	/// claims the address library (its flags 2 or 4).
	enum class LibraryCheck
	{
		never,            // 0.1.0 to 0.1.2
		whenIndependent,  // 0.1.3 to 0.1.6: only for a record that passed the flag test
		always,           // from 0.2.0: for every such record
	};

	struct HostRelease
	{
		REL::Version release;  // major.minor.build, the last part 0
		REL::Version game;     // the one game version it runs
		std::uint32_t acceptedAddressFlags;
		std::uint32_t acceptedStructureFlags;
		LibraryCheck libraryCheck;

		/// \brief The host's own version as it hands it to a plugin: major<<24 | minor<<16 | build<<4.
		[[nodiscard]] std::uint32_t Packed() const noexcept { return release.pack(); }
		/// \brief "0.2.13".
		[[nodiscard]] std::string Text() const;
	};

	/// \brief Every host release, oldest first.
	[[nodiscard]] std::span<const HostRelease> HostReleases();

	/// \brief The release of that version ("0.2.13" or "0.2.13.0"), or none.
	[[nodiscard]] const HostRelease* FindHostRelease(const REL::Version& release);

	/// Where a game of the new generation keeps what the plugin uses, as offsets
	/// from its image base.
	struct NewGenerationGame
	{
		REL::Version game;
		std::uint64_t settingsStoreVariable;
		std::uint64_t readMember;
		std::uint64_t callMethod;
		std::uint64_t releaseValue;
	};

	/// \brief The games of the new generation whose offsets the host publishes.
	[[nodiscard]] std::span<const NewGenerationGame> NewGenerationGames();

	/// \brief From 1.15.216 on the address library's identifiers mean other things.
	[[nodiscard]] bool IsNewGeneration(const REL::Version& game) noexcept;

	/// \brief "1.15.222", "1.15.222.0" or "0.2.13": up to four decimal parts split
	/// at dots, at least two; nothing for anything else.
	[[nodiscard]] std::optional<REL::Version> ParseVersion(std::wstring_view text);
}
