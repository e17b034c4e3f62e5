/*
 * Words the outcomes of the post-load edits and the logo removal as one log line each, and packs
 * the same outcomes into numbers that tell a repeat from a change. Each element is sorted into one
 * group of a Groups object, together with its reason, and Line then joins the groups that have
 * entries. Nothing is edited or logged here: the functions only read the results and the config
 * handed to them.
 */
#include "main/CleanupReport.h"

#include <span>
#include <string_view>
#include <vector>

#include <fmt/format.h>

#include "config/Config.h"
#include "config/SettingsMistakes.h"

std::string List(const std::vector<std::string>& items)
{
	std::string text;
	for (std::size_t i = 0; i < items.size(); ++i) {
		if (i > 0) {
			// Only the last gap gets " and ": three items give "A, B and C". An empty list gives
			// an empty text, which is why Line leaves out empty groups.
			text += i + 1 == items.size() ? " and " : ", ";
		}
		text += items[i];
	}
	return text;
}

namespace
{
	// The sentence parts of one line, in the order a player asks: what went, what
	// stayed on purpose, what could not go.
	struct Groups
	{
		std::vector<std::string> removed;
		std::vector<std::string> kept;
		std::vector<std::string> failed;

		// Joins the groups as "main menu: removed A; kept B". With all three empty only the
		// subject and its colon would be left, but each Add function below puts one entry in for
		// its element.
		[[nodiscard]] std::string Line(std::string_view subject) const
		{
			std::vector<std::string> parts;
			if (!removed.empty()) {
				parts.push_back("removed " + List(removed));
			}
			if (!kept.empty()) {
				parts.push_back("kept " + List(kept));
			}
			if (!failed.empty()) {
				parts.push_back("could not remove " + List(failed));
			}
			std::string line = fmt::format("{}: ", subject);
			for (std::size_t i = 0; i < parts.size(); ++i) {
				line += (i > 0 ? "; " : "") + parts[i];
			}
			return line;
		}
	};

	struct GameSetting
	{
		std::string_view name;
		SettingEdit edit;
	};

	// Sums up all settings behind one switch as a single entry. The span must not be empty: with
	// no setting to look at, the element would count as removed.
	void AddSettingsElement(Groups& groups, const Config& config, SwitchName name, std::span<const GameSetting> settings)
	{
		const auto element = SwitchOf(name).element;
		const auto path = SwitchOf(name).path;
		std::vector<std::string> missing;
		bool anyWritten = false;
		for (const auto& setting : settings) {
			switch (setting.edit) {
			case SettingEdit::kept:
				// One kept setting decides for the whole element, since EditGameSettings tests the
				// switch once for all of its settings: they are all kept or none is.
				groups.kept.push_back(fmt::format("{} ({})", element, SwitchReason(config, path)));
				return;
			case SettingEdit::written:
				anyWritten = true;
				break;
			case SettingEdit::absent:
				missing.push_back(fmt::format("the game has no {}", setting.name));
				break;
			case SettingEdit::noMemory:
				missing.push_back(fmt::format("no memory for a new {}", setting.name));
				break;
			}
		}
		if (missing.empty()) {
			groups.removed.push_back(fmt::format("{} ({})", element, SwitchReason(config, path)));
			return;
		}
		std::string why;
		for (const auto& reason : missing) {
			why += (why.empty() ? "" : ", ") + reason;
		}
		// "in full" marks a partial result. With the preload setting written and the text setting
		// absent, the line reads "could not remove the intro in full (the game has no
		// sIntroSequence:General)".
		groups.failed.push_back(fmt::format("{}{} ({})", element, anyWritten ? " in full" : "", why));
	}

	void AddClip(Groups& groups, const Config& config, SwitchName name, std::string_view clip, ClipRemoval removal)
	{
		const auto element = SwitchOf(name).element;
		const auto path = SwitchOf(name).path;
		switch (removal) {
		case ClipRemoval::kept:
			groups.kept.push_back(fmt::format("{} ({})", element, SwitchReason(config, path)));
			break;
		case ClipRemoval::removed:
			groups.removed.push_back(fmt::format("{} ({})", element, SwitchReason(config, path)));
			break;
		case ClipRemoval::notFound:
			groups.failed.push_back(fmt::format("{} (the menu has no {})", element, clip));
			break;
		case ClipRemoval::refused:
			groups.failed.push_back(fmt::format("{} (the game's removeChild refused {})", element, clip));
			break;
		case ClipRemoval::noRoot:
			groups.failed.push_back(fmt::format("{} (the menu has no root object)", element));
			break;
		}
	}
}

std::string DescribeSettingsEdits(const SettingsEdits& edits, const Config& config)
{
	// Must come first: without a store every edit still has its default, kept, and the line would
	// claim that the switches kept the elements.
	if (!edits.store) {
		return "game settings: none edited, the game has no settings store yet";
	}
	Groups groups;
	// These names are only printed, so they have to be changed together with the ones
	// EditGameSettings looks up.
	const GameSetting delay[] = { { "uMainMenuDelayBeforeAllowSkip:General", edits.delay } };
	const GameSetting intro[] = { { "bPreloadIntroSequence:General", edits.preload }, { "sIntroSequence:General", edits.sequence } };
	const GameSetting motd[] = { { "bEnableMessageOfTheDay:General", edits.motd } };
	AddSettingsElement(groups, config, SwitchName::delay, delay);
	AddSettingsElement(groups, config, SwitchName::intro, intro);
	AddSettingsElement(groups, config, SwitchName::motd, motd);
	return groups.Line("game settings");
}

std::string DescribeLogoRemovals(const LogoRemovals& removals, const Config& config)
{
	Groups groups;
	AddClip(groups, config, SwitchName::bethLogo, "BethesdaLogo_mc", removals.studioLogo);
	AddClip(groups, config, SwitchName::gameLogo, "GameLogo_mc", removals.gameLogo);
	return groups.Line("main menu");
}

// Does not test the switch itself: call it only once the master switch is known to be off.
std::string DescribePluginOff(const Config& config)
{
	return fmt::format("the plugin is off ({}): it removes nothing", SwitchReason(config, SwitchOf(SwitchName::enable).path));
}

// Two bits for each setting's edit and three for each clip's removal: an outcome
// added to either kind needs its field widened here, or two outcomes would share a
// code and the second would never be logged.
static_assert(static_cast<unsigned>(SettingEdit::noMemory) < 4);
static_assert(static_cast<unsigned>(ClipRemoval::noRoot) < 8);

std::uint32_t OutcomeCode(const SettingsEdits& edits) noexcept
{
	const auto bits = [](SettingEdit edit) { return static_cast<std::uint32_t>(edit); };
	// Bit 0 is the store, then two bits each from bits 1, 3, 5 and 7. With a store, the delay
	// written and the rest kept, the code is 1 | 1 << 1 = 3. Nine bits in all, so no code can
	// equal RepeatFilter's kNothingYet.
	return (edits.store ? 1u : 0u) | bits(edits.delay) << 1 | bits(edits.preload) << 3 | bits(edits.sequence) << 5 |
	       bits(edits.motd) << 7;
}

std::uint32_t OutcomeCode(const LogoRemovals& removals) noexcept
{
	// Studio logo removed (1) and game logo refused (3) give 1 | 3 << 3 = 25. These numbers
	// overlap with those of the settings edits, so each kind needs a RepeatFilter of its own.
	return static_cast<std::uint32_t>(removals.studioLogo) | static_cast<std::uint32_t>(removals.gameLogo) << 3;
}
