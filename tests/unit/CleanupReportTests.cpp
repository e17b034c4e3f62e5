// The log's repeat filter tells outcomes apart by their code alone: two outcomes
// that share one would drop the second line from the log without a trace.

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "main/CleanupReport.h"

namespace
{
	// Every value of each kind, up to the one its declaration keeps last.
	template <typename Outcome>
	std::vector<Outcome> AllUpTo(Outcome last)
	{
		std::vector<Outcome> all;
		for (unsigned value = 0; value <= static_cast<unsigned>(last); ++value) {
			all.push_back(static_cast<Outcome>(value));
		}
		return all;
	}

	unsigned Raw(auto value)
	{
		return static_cast<unsigned>(value);
	}
}

TEST(RepeatFilter, EverySettingsEditOutcomeHasACodeOfItsOwn)
{
	const auto outcomes = AllUpTo(SettingEdit::noMemory);
	std::map<std::uint32_t, std::string> seen;
	for (const bool store : { false, true }) {
		for (const auto delay : outcomes) {
			for (const auto preload : outcomes) {
				for (const auto sequence : outcomes) {
					for (const auto motd : outcomes) {
						const SettingsEdits edits{ store, delay, preload, sequence, motd };
						const auto name = fmt::format("store {} delay {} preload {} sequence {} motd {}", store, Raw(delay), Raw(preload),
							Raw(sequence), Raw(motd));
						const auto [at, added] = seen.emplace(OutcomeCode(edits), name);
						EXPECT_TRUE(added) << name << " has the code of " << at->second;
					}
				}
			}
		}
	}
}

TEST(RepeatFilter, EveryLogoOutcomeHasACodeOfItsOwn)
{
	std::map<std::uint32_t, std::string> seen;
	for (const auto studio : AllUpTo(ClipRemoval::noRoot)) {
		for (const auto game : AllUpTo(ClipRemoval::noRoot)) {
			const auto name = fmt::format("studio logo {} game logo {}", Raw(studio), Raw(game));
			const auto [at, added] = seen.emplace(OutcomeCode(LogoRemovals{ studio, game }), name);
			EXPECT_TRUE(added) << name << " has the code of " << at->second;
		}
	}
}

TEST(RepeatFilter, PassesAnOutcomeTheFirstTimeAndThenOnlyWhenItChanges)
{
	const LogoRemovals removed{ ClipRemoval::removed, ClipRemoval::removed };
	const LogoRemovals gone{ ClipRemoval::notFound, ClipRemoval::notFound };
	struct Step
	{
		LogoRemovals outcome;
		bool passes;
	};
	const Step steps[] = {
		{ removed, true },  // the first main menu
		{ gone, true },     // back to it: the clips are gone already
		{ gone, false },
		{ removed, true },
		{ removed, false },
	};
	RepeatFilter filter;
	for (const auto& step : steps) {
		SCOPED_TRACE(&step - steps);
		EXPECT_EQ(filter.Changed(OutcomeCode(step.outcome)), step.passes);
	}
}
