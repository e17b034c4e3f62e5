#pragma once

#include <cstdint>
#include <optional>

namespace RE
{
	struct GameMenu;
}

/// What became of one game setting in a run of the post-load edits.
enum class SettingEdit : std::uint8_t
{
	kept,      ///< its element switch keeps the element: not looked at
	written,   ///< found and given the value that removes the element
	absent,    ///< the store holds no setting of that name and kind
	noMemory,  ///< the intro text: no memory for the new empty text
	// Keep noMemory last: the log's outcome code checks its width against it.
};

/// The post-load edits as they went, for the log.
struct SettingsEdits
{
	bool store = false;  ///< false: the game has no settings store yet, nothing was edited
	SettingEdit delay = SettingEdit::kept;
	SettingEdit preload = SettingEdit::kept;
	SettingEdit sequence = SettingEdit::kept;
	SettingEdit motd = SettingEdit::kept;
};

/// What became of one logo clip on the main menu.
enum class ClipRemoval : std::uint8_t
{
	kept,      ///< its element switch keeps it: not looked at
	removed,   ///< found and handed to the root object's removeChild
	notFound,  ///< the game found no member of that name on the root object
	refused,   ///< removeChild answered false
	noRoot,    ///< the menu has no root movie object
	// Keep noRoot last: the log's outcome code checks its width against it.
};

/// The main menu's clip removal as it went, for the log.
struct LogoRemovals
{
	ClipRemoval studioLogo = ClipRemoval::kept;
	ClipRemoval gameLogo = ClipRemoval::kept;
};

/// \brief On the host's post-load message: switches off the skip delay, the intro
/// sequence and the message of the day in the game's settings, each unless its
/// element switch keeps it.
/// \return what was done, for the caller to log once the edits are over.
SettingsEdits EditGameSettings();

/// \brief The menu callback: for the main menu, takes the two logo clips off its
/// root movie object, each unless its element switch keeps it.
/// \return what was done; nothing for any other menu.
std::optional<LogoRemovals> RemoveMainMenuLogos(RE::GameMenu* menu);

/// \brief Takes one named member off the menu's root movie object, if the game finds
/// it there. The fetched value is given back on every path, also when a game
/// function throws.
ClipRemoval RemoveRootMember(RE::GameMenu* menu, const char* memberName);
