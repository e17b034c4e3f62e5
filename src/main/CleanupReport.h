#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "main/Cleanup.h"

class Config;

/// \brief "A", "A and B", "A, B and C": the items as one sentence part.
[[nodiscard]] std::string List(const std::vector<std::string>& items);

/// \brief One line for the log: which of the delay, the intro and the message of
/// the day the post-load edits removed, which they kept and which the game lacked,
/// each with the switch that decided it, as the settings warnings word it.
[[nodiscard]] std::string DescribeSettingsEdits(const SettingsEdits& edits, const Config& config);

/// \brief One line for the log: which logo clips left the main menu, which were
/// kept and which the game did not give up, each with the switch that decided it.
[[nodiscard]] std::string DescribeLogoRemovals(const LogoRemovals& removals, const Config& config);

/// \brief The line that says the plugin is off and which file turned it off.
[[nodiscard]] std::string DescribePluginOff(const Config& config);

/// \brief The same outcome gives the same number, another outcome another one.
[[nodiscard]] std::uint32_t OutcomeCode(const SettingsEdits& edits) noexcept;
[[nodiscard]] std::uint32_t OutcomeCode(const LogoRemovals& removals) noexcept;

/// Passes an outcome the first time and then only when it differs from the one
/// before: a host that hands over the main menu at every return to it, or sends
/// its post-load message twice, gets a line only when something changed. Safe
/// from any thread, without a lock.
class RepeatFilter
{
public:
	[[nodiscard]] bool Changed(std::uint32_t outcome) noexcept
	{
		return _last.exchange(outcome, std::memory_order_relaxed) != outcome;
	}

private:
	static constexpr std::uint32_t kNothingYet = 0xFFFFFFFF;
	std::atomic<std::uint32_t> _last{ kNothingYet };
};
