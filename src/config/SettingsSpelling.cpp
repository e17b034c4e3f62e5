#include "config/SettingsSpelling.h"

#include "config/SettingsSwitches.h"

#include <algorithm>
#include <cstddef>
#include <iterator>

namespace
{
	// How a key differs from a name by one letter, case aside.
	enum class Edit
	{
		none,     // not by one letter: the same letters, or more than one apart
		changed,  // one letter another
		dropped,  // one letter fewer
		added,    // one letter more
		swapped,  // two neighbours swapped
	};

	[[nodiscard]] Edit OneLetterEdit(std::string_view key, std::string_view name) noexcept
	{
		const bool longer = key.size() > name.size();
		const auto a = longer ? name : key;  // the shorter
		const auto b = longer ? key : name;
		if (b.size() - a.size() > 1) {
			return Edit::none;
		}
		std::size_t i = 0;
		while (i < a.size() && FoldAscii(a[i]) == FoldAscii(b[i])) {
			++i;
		}
		if (a.size() != b.size()) {
			return SameLetters(a.substr(i), b.substr(i + 1)) ? (longer ? Edit::added : Edit::dropped) : Edit::none;
		}
		if (i == a.size()) {
			return Edit::none;
		}
		if (SameLetters(a.substr(i + 1), b.substr(i + 1))) {
			return Edit::changed;
		}
		return i + 1 < a.size() && FoldAscii(a[i]) == FoldAscii(b[i + 1]) && FoldAscii(a[i + 1]) == FoldAscii(b[i]) &&
		               SameLetters(a.substr(i + 2), b.substr(i + 2))
			? Edit::swapped
			: Edit::none;
	}

	// A switch's name with a capital inside is two words, BethLogo and GameLogo.
	[[nodiscard]] bool IsTwoWords(std::string_view name) noexcept
	{
		return !name.empty() && std::any_of(name.begin() + 1, name.end(), [](char c) { return c >= 'A' && c <= 'Z'; });
	}
}

bool OneLetterOff(std::string_view a, std::string_view b) noexcept
{
	return OneLetterEdit(a, b) != Edit::none;
}

bool MisspeltSwitch(std::string_view key, std::string_view name) noexcept
{
	switch (OneLetterEdit(key, name)) {
	case Edit::added:
	case Edit::swapped:
		return true;
	case Edit::changed:
	case Edit::dropped:
		return IsTwoWords(name);
	case Edit::none:
		break;
	}
	return SameLetters(key, name);
}

bool IsLikelySwitch(std::string_view key) noexcept
{
	return std::any_of(std::begin(kSwitches), std::end(kSwitches),
		[key](const Switch& s) { return SameLetters(key, s.key) || MisspeltSwitch(key, s.key); });
}
