/*
 * Tells a player, line by line, what a run did to the main menu and whether that fits the
 * settings. PrintSummary first deals with runs that had no plugin, then reads the custom and the
 * default file from the current folder. For each row of kElements it asks the observe function
 * what the game shows and ReadSwitch what the settings want, and says so when the two differ. A
 * switch that is true keeps its element; one that is false or unset has it removed.
 */
#include "Summary.h"

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string_view>
#include <system_error>

#include <fmt/format.h>
#include <toml++/toml.h>

#include "Game.h"
#include "GameVersions.h"
#include "Output.h"
#include "config/SettingsLoad.h"

namespace standin
{
	namespace
	{
		// One settings file as the plugin would find it in the game folder.
		struct SettingsFile
		{
			// Only read lets the table count. FileState words the states for the player, and
			// problem is filled for invalid alone.
			enum class State
			{
				none,
				unreadable,
				invalid,
				read,
			};
			std::string name;  // the file name, as players know it
			State state = State::none;
			std::string problem;
			toml::table table;
		};

		// Records the first hurdle in state. An exists call that itself fails returns false and so
		// counts as no file.
		SettingsFile ReadSettings(const std::string& name)
		{
			SettingsFile file;
			file.name = name;
			const std::filesystem::path path = std::filesystem::path(L"data/sfse/plugins") / Widen(name);
			std::error_code error;
			if (!std::filesystem::exists(path, error)) {
				return file;
			}
			std::ifstream stream(path, std::ios::binary);
			const std::string text = stream ? std::string(std::istreambuf_iterator<char>(stream), std::istreambuf_iterator<char>()) : std::string();
			if (!stream || stream.bad()) {
				file.state = SettingsFile::State::unreadable;
				return file;
			}
			// The plugin's own reading, so that the reason is the one its log gives.
			toml::parse_result parsed = ParseSettings(text, Narrow(path.wstring()));
			if (!parsed) {
				file.state = SettingsFile::State::invalid;
				file.problem = DescribeLoadFailure(parsed.error());
				return file;
			}
			file.state = SettingsFile::State::read;
			// Taken from the moved result, the table is handed over instead of copied; parsed is
			// not used after this.
			file.table = std::move(parsed).table();
			return file;
		}

		// A dotted path walked key by key, each key matched exactly; an entry on the
		// way that is not a table ends the walk with nothing.
		const toml::node* Find(const toml::table& root, std::string_view path)
		{
			const toml::node* node = &root;
			while (true) {
				// For MainMenu.UI.Intro the walk takes MainMenu, then UI, then Intro, where find
				// gives npos: substr then takes the whole rest, and what get returns is the
				// answer. A key that itself holds a dot cannot be reached.
				const std::size_t dot = path.find('.');
				const toml::table* table = node->as_table();
				if (!table) {
					return nullptr;
				}
				node = table->get(path.substr(0, dot));
				if (!node || dot == std::string_view::npos) {
					return node;
				}
				path.remove_prefix(dot + 1);
			}
		}

		std::string Describe(const toml::node& node)
		{
			switch (node.type()) {
			case toml::node_type::boolean: return node.as_boolean()->get() ? "true" : "false";
			case toml::node_type::integer: return fmt::format("the number {}", node.as_integer()->get());
			case toml::node_type::floating_point: return fmt::format("the number {}", node.as_floating_point()->get());
			// A player who wrote "true" with the quotes sees from them why it did not count as a
			// boolean.
			case toml::node_type::string: return "the text " + Quote(node.as_string()->get());
			case toml::node_type::table: return "a table";
			case toml::node_type::array: return "a list";
			default: return "a date or time";
			}
		}

		// How one switch reads: the entry that decides it and what it amounts to.
		struct Switch
		{
			bool on = false;
			std::string why;
		};

		// The first file that holds the key decides, even with a value of the wrong type. fallback
		// and unsetMeans must say the same thing: callers pass true with "on" for the plugin and
		// false with "removed" for an element.
		Switch ReadSwitch(const SettingsFile& custom, const SettingsFile& defaults, std::string_view key, bool fallback,
			const char* unsetMeans)
		{
			const SettingsFile* file = nullptr;
			const toml::node* node = nullptr;
			for (const SettingsFile* candidate : { &custom, &defaults }) {
				// A custom file that is missing, unreadable or invalid is passed over whole, so
				// the default file can still decide.
				if (candidate->state == SettingsFile::State::read) {
					if (const toml::node* found = Find(candidate->table, key)) {
						file = candidate;
						node = found;
						break;
					}
				}
			}
			if (!node) {
				return { fallback, fmt::format("{} is set in neither file; unset means {}", key, unsetMeans) };
			}
			if (const auto* boolean = node->as_boolean()) {
				return { boolean->get(), fmt::format("{} = {} in {}", key, boolean->get(), file->name) };
			}
			// With Intro = 1 in the custom file and Intro = true in the default one, the result is
			// fallback, not true, and the text added below says that the default's true is not
			// looked at.
			std::string why = fmt::format("{} in {} is {}, not true or false, so it counts as unset: {}", key, file->name,
				Describe(*node), unsetMeans);
			if (file == &custom && defaults.state == SettingsFile::State::read) {
				if (const toml::node* hidden = Find(defaults.table, key)) {
					why += fmt::format(" (the default file's {} is not looked at)", Describe(*hidden));
				}
			}
			return { fallback, why };
		}

		std::string FileState(const SettingsFile& file)
		{
			switch (file.state) {
			case SettingsFile::State::none: return "none";
			case SettingsFile::State::unreadable: return "there, but it cannot be read, so none of it counts";
			case SettingsFile::State::invalid: return "not read, so none of it counts: " + file.problem;
			default: return "read";
			}
		}

		// What the game shows of one element: its state before and after the run,
		// and whether the run removed it. Absent: the stand-in was told to leave it out.
		struct Observed
		{
			// The observe functions fill these fields by position, so their order must stay
			// present, removed, before, after.
			bool present = true;
			bool removed = false;
			std::string before;
			std::string after;
		};

		Observed Absent()
		{
			Observed observed;
			observed.present = false;
			return observed;
		}

		// Keeps the low half of the 64 bits: 0x100000005 reads as 5, so a change in the upper half
		// alone is no change of the delay.
		std::uint32_t Low32(std::uint64_t value)
		{
			return static_cast<std::uint32_t>(value);
		}

		// Only the low byte counts: 0x100 is off, 0x101 is on.
		bool Flag(std::uint64_t value)
		{
			return (value & 0xFF) != 0;
		}

		Observed ObserveDelay()
		{
			const auto delay = game::EditedSetting("uMainMenuDelayBeforeAllowSkip:General");
			if (!delay.present) {
				return Absent();
			}
			// Removed means here that the value changed at all, not that it became 0.
			return { true, Low32(delay.after) != Low32(delay.before), fmt::format("{} ms", Low32(delay.before)),
				fmt::format("{} ms", Low32(delay.after)) };
		}

		Observed ObserveIntro()
		{
			const auto preload = game::EditedSetting("bPreloadIntroSequence:General");
			const auto sequence = game::EditedSetting("sIntroSequence:General");
			// Either setting may be left out of a run; the element is absent only when both are.
			if (!preload.present && !sequence.present) {
				return Absent();
			}
			Observed observed;
			auto describe = [&](bool preloaded, const std::string& text) {
				std::string parts;
				if (sequence.present) {
					parts = Quote(text);
				}
				if (preload.present) {
					// Quote gives at least its two quote marks, so parts is empty here only
					// without the sequence setting. With both, the text reads like "abc",
					// preloaded.
					parts += std::string(parts.empty() ? "" : ", ") + (preloaded ? "preloaded" : "not preloaded");
				}
				return parts;
			};
			observed.before = describe(Flag(preload.before), sequence.textBefore);
			observed.after = describe(Flag(preload.after), sequence.textAfter);
			// A change in either setting that is present counts as removal. The sequence is judged
			// by its before and after values, not by the texts shown.
			observed.removed = (preload.present && Flag(preload.after) != Flag(preload.before)) ||
			                   (sequence.present && sequence.after != sequence.before);
			return observed;
		}

		Observed ObserveMotd()
		{
			const auto motd = game::EditedSetting("bEnableMessageOfTheDay:General");
			if (!motd.present) {
				return Absent();
			}
			return { true, Flag(motd.after) != Flag(motd.before), Flag(motd.before) ? "on" : "off", Flag(motd.after) ? "on" : "off" };
		}

		Observed ObserveClip(std::string_view clip)
		{
			const auto child = game::RootChild(clip);
			// A clip that was not there before the run is absent, not removed, whatever
			// child.after says.
			if (!child.before) {
				return Absent();
			}
			return { true, !child.after, fmt::format("{} shown", clip), child.after ? "still shown" : "gone" };
		}

		// key is the whole dotted path that Find walks. observe takes no argument, so the logo
		// rows wrap ObserveClip in lambdas without captures.
		struct Element
		{
			const char* label;
			const char* key;
			Observed (*observe)();
		};

		// Rows are printed in this order. Labels are padded to 27 characters and the longest has
		// 25; one above 27 would push its columns to the right. PrintSummary also uses this list
		// to tell whether a file sets a switch, and its message there speaks of five.
		const Element kElements[] = {
			{ "Delay before you may skip", "MainMenu.UI.Delay", ObserveDelay },
			{ "Intro sequence", "MainMenu.UI.Intro", ObserveIntro },
			{ "Message of the day", "MainMenu.UI.Motd", ObserveMotd },
			{ "Studio logo (Bethesda)", "MainMenu.UI.BethLogo", [] { return ObserveClip("BethesdaLogo_mc"); } },
			{ "Game logo (Starfield)", "MainMenu.UI.GameLogo", [] { return ObserveClip("GameLogo_mc"); } },
		};

		void Print(std::string_view line)
		{
			// An empty line comes out without a trailing blank.
			PrintLine(line.empty() ? std::string("summary:") : "summary: " + std::string(line));
		}

		// The game a host release was made for is not always the one asked for: the
		// game counts, as it is what the host judges and the plugin reads.
		std::string RanAs(const Options& options)
		{
			const std::string game = fmt::format("Ran as: game {}, {}", options.game.text("."), options.steam ? "Steam" : "Microsoft Store");
			if (!options.hostRelease) {
				return game + ", under the stand-in's own SFSE, which loads every plugin";
			}
			if (options.hostRelease->game == options.game) {
				return fmt::format("{}, under SFSE {}", game, options.hostRelease->Text());
			}
			return fmt::format("{}, under SFSE {}, which was made for game {}: the game version given counts", game,
				options.hostRelease->Text(), options.hostRelease->game.text("."));
		}
	}

	void PrintRanAs(const Options& options)
	{
		Print(RanAs(options));
	}

	void PrintSummary(const Options& options, const PluginOutcome& outcome)
	{
		// The message names the host release, so hostRelease must be set whenever hostRefusal is.
		if (outcome.hostRefusal) {
			Print(fmt::format("SFSE {} did not load the plugin: {}", options.hostRelease->Text(), *outcome.hostRefusal));
			Print("The game runs on without it: nothing is removed.");
			return;
		}
		if (!outcome.name) {
			Print("No plugin was loaded: the stand-in game is as it was built.");
			return;
		}
		// The plugin's own name gives the file names: abc leads to abc_custom.toml and abc.toml.
		const SettingsFile custom = ReadSettings(*outcome.name + "_custom.toml");
		const SettingsFile defaults = ReadSettings(*outcome.name + ".toml");
		// "read" would tell a player whose switches all stand in the wrong place that
		// the file works: it is said only of a file that sets Enable or a switch, the
		// words of the guide.
		const auto state = [](const SettingsFile& file) {
			if (file.state != SettingsFile::State::read) {
				return FileState(file);
			}
			bool setsASwitch = Find(file.table, "MainMenu.Enable") != nullptr;
			for (const Element& element : kElements) {
				setsASwitch = setsASwitch || Find(file.table, element.key) != nullptr;
			}
			return setsASwitch ? FileState(file) :
			                     std::string("read, but it sets neither Enable in [MainMenu] nor any of the five switches in [MainMenu.UI], "
			                                 "so none of it counts (the plugin's log names any likely mistake in it)");
		};
		Print(fmt::format("Settings: {} (yours, asked first): {}", custom.name, state(custom)));
		Print(fmt::format("Settings: {} (the default): {}", defaults.name, state(defaults)));

		// A declined plugin counts as off without a look at Enable, so that the reason shown is
		// the refusal and not a setting.
		const Switch plugin = outcome.declined ?
		                          Switch{ false, "it told SFSE at start-up that it cannot run on this game (its log says why), so it changes nothing" } :
		                          ReadSwitch(custom, defaults, "MainMenu.Enable", true, "on");
		Print(fmt::format("Plugin: {}; {}", outcome.declined ? "declined" : plugin.on ? "on" : "off", plugin.why));
		Print({});
		Print(fmt::format("{:<27}{:<9}{}", "Element", "Result", "In the stand-in game"));
		for (const Element& element : kElements) {
			const Observed observed = element.observe();
			// For an element, on means keep. With the plugin off or declined each one should stay
			// whatever its own switch says, so a removal in such a run is reported below.
			const Switch keep = plugin.on       ? ReadSwitch(custom, defaults, element.key, false, "removed") :
			                    outcome.declined ? Switch{ true, "the plugin declined this game, so it changes nothing" } :
			                                       Switch{ true, "the plugin is off, so it changes nothing" };
			if (!observed.present) {
				Print(fmt::format("{:<27}{:<9}{}", element.label, "-", "not in the stand-in game in this run"));
				continue;
			}
			Print(fmt::format("{:<27}{:<9}before: {}; after: {}", element.label, observed.removed ? "removed" : "kept",
				observed.before, observed.after));
			Print("    why: " + keep.why);
			// The two are opposites when the settings were followed. Both true: the element went
			// though it should stay. Both false: it stayed though it should go.
			if (observed.removed == keep.on) {
				Print(fmt::format("    but by the settings it should be {}: the plugin did not follow them in this run",
					keep.on ? "kept" : "removed"));
			}
		}
	}
}
