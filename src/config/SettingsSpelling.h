#pragma once

#include <string_view>

#include "config/Utf8Text.h"

/// \brief One letter wrong, missing, extra, or two neighbours swapped, case aside:
/// how a table named like MainMenu or UI is told, where no other word is likely.
[[nodiscard]] bool OneLetterOff(std::string_view a, std::string_view b) noexcept;

/// \brief A key misspelt for a switch's name: the name in another case, or with a
/// letter more or two neighbours swapped, which keeps every letter of it (Enabled,
/// Intros, Dealy); a letter changed or dropped only in a name of two words
/// (BethLgo for BethLogo), since in a short name of one word it leaves another
/// plain word: Mod is not Motd, Into not Intro, Relay not Delay.
[[nodiscard]] bool MisspeltSwitch(std::string_view key, std::string_view name) noexcept;

/// \brief A key that is one of the six switches by name, in another case or misspelt.
[[nodiscard]] bool IsLikelySwitch(std::string_view key) noexcept;
