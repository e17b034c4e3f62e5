#pragma once

namespace RE
{
	struct GameMenu;
}

/// \brief On the host's post-load message: switches off the skip delay, the intro
/// sequence and the message of the day in the game's settings, each unless its
/// element switch keeps it.
void EditGameSettings();

/// \brief The menu callback: for the main menu, takes the two logo clips off its
/// root movie object, each unless its element switch keeps it.
void RemoveMainMenuLogos(RE::GameMenu* menu);

/// \brief Takes one named member off the menu's root movie object, if the game finds
/// it there. The fetched value is given back on every path, also when a game
/// function throws.
void RemoveRootMember(RE::GameMenu* menu, const char* memberName);
