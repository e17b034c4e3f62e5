#pragma once

// What the cleanup may and may not change in the stand-in game, checked from its
// report: each of the four settings edited, kept or absent; which clips left the
// main menu's root object and how their values were given back.

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "StandinDriver.h"

namespace cleanup
{
	enum class Edit
	{
		edited,  // the plugin wrote its value
		kept,    // the setting is there and untouched
		absent,  // the store does not hold it
	};

	/// What should have become of the four settings the post-load edits touch.
	struct SettingsOutcome
	{
		Edit delay = Edit::edited;
		Edit preload = Edit::edited;
		Edit sequence = Edit::edited;
		Edit motd = Edit::edited;
	};

	inline constexpr SettingsOutcome all_edited{};
	inline constexpr SettingsOutcome all_kept{ Edit::kept, Edit::kept, Edit::kept, Edit::kept };

	/// \brief The run got through to its report: no crash, no fatal end, no call of a
	/// neighbouring identifier, no host entry the plugin has no business with.
	[[nodiscard]] testing::AssertionResult RanCleanly(const standin::RunResult& run);

	/// \brief Each setting as the outcome says, byte for byte: a write covers only the
	/// bytes of its kind, the new intro text is a fresh empty one and the old text is
	/// left intact; every other setting and the list itself are unchanged.
	void ExpectSettings(const standin::RunResult& run, const SettingsOutcome& outcome);

	/// \brief Exactly the named clips were taken off the root, through one ReadMember
	/// and one removeChild each with the exact arguments, and every fetched managed
	/// value was given back exactly once.
	void ExpectClipsRemoved(const standin::RunResult& run, const std::vector<std::string>& removed);

	/// \brief No movie function was called at all.
	void ExpectNoMovieCalls(const standin::RunResult& run);

	/// \brief The settings file that goes into the package, as shipped.
	[[nodiscard]] std::string ShippedSettings();

	inline const std::vector<std::string> both_logos{ "BethesdaLogo_mc", "GameLogo_mc" };
}
