#include "config/SettingsMistakes.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <iterator>
#include <tuple>

#include <fmt/format.h>

#include "config/Config.h"
#include "config/SettingsBrokenLine.h"
#include "config/SettingsLoad.h"
#include "config/SettingsSpelling.h"
#include "config/SettingsSwitches.h"
#include "config/TomlText.h"
#include "config/Utf8Text.h"

namespace
{
	enum class Level
	{
		root,
		mainMenu,
		ui,
	};

	enum class Role
	{
		master,
		table,
		element,
	};

	// Every name the plugin reads below MainMenu: the suggestions and the
	// "what counts instead" come from here, the reading itself stays Config's.
	struct Name
	{
		std::string_view name;
		Level level;
		Role role;
		std::string_view path;
		std::string_view element;
	};

	// The switches of the one table, and the table UI between the master switch
	// and the elements.
	constexpr auto kNames = [] {
		std::array<Name, std::size(kSwitches) + 1> names{};
		std::size_t at = 0;
		for (const auto& s : kSwitches) {
			const bool master = s.element.empty();
			names[at++] = { s.key, s.table == SwitchTable::ui ? Level::ui : Level::mainMenu, master ? Role::master : Role::element, s.path,
				s.element };
			if (master) {
				names[at++] = { kUITable, Level::mainMenu, Role::table, "MainMenu.UI", {} };
			}
		}
		return names;
	}();
	static_assert(kNames[0].role == Role::master);

	// "BethLogo, GameLogo, Intro, Motd and Delay".
	[[nodiscard]] std::string ElementSwitches()
	{
		std::vector<std::string_view> keys;
		for (const auto& s : kSwitches) {
			if (!s.element.empty()) {
				keys.push_back(s.key);
			}
		}
		std::string text;
		for (std::size_t i = 0; i < keys.size(); ++i) {
			text += i == 0 ? "" : i + 1 == keys.size() ? " and " : ", ";
			text += keys[i];
		}
		return text;
	}

	[[nodiscard]] const Name* Exact(std::string_view key, Level level) noexcept
	{
		for (const auto& name : kNames) {
			if (name.level == level && name.name == key) {
				return &name;
			}
		}
		return nullptr;
	}

	// A key one letter off a name, as its role counts it: a switch misspelt, the
	// table UI by any one letter.
	[[nodiscard]] bool OneLetterFrom(std::string_view key, const Name& name) noexcept
	{
		return name.role == Role::table ? OneLetterOff(key, name.name) : MisspeltSwitch(key, name.name);
	}

	// The name a key most likely meant: its letters in another case here, then at the
	// other level, then one letter off here, then there. The table UI is only ever
	// meant from its own level. A letter that does not show, pasted in with the
	// key, is no letter of it.
	[[nodiscard]] const Name* SuggestAsSeen(std::string_view key, Level level) noexcept;

	[[nodiscard]] const Name* Suggest(std::string_view key, Level level)
	{
		if (const auto* name = SuggestAsSeen(key, level)) {
			return name;
		}
		const auto seen = WithoutUnseenLetters(key);
		return seen.size() != key.size() ? SuggestAsSeen(seen, level) : nullptr;
	}

	const Name* SuggestAsSeen(std::string_view key, Level level) noexcept
	{
		const auto candidate = [&](const Name& name, bool here) {
			return (name.level == level) == here && (here || name.role != Role::table);
		};
		for (const bool sameLetters : { true, false }) {
			for (const bool here : { true, false }) {
				for (const auto& name : kNames) {
					if (candidate(name, here) && (sameLetters ? SameLetters(key, name.name) : OneLetterFrom(key, name))) {
						return &name;
					}
				}
			}
		}
		return nullptr;
	}

	enum class Kind
	{
		notTable,
		unknown,
		notBoolean,
		misplaced,      // a switch outside any table, or in a table named like one of ours
		misnamedTable,  // a table named like MainMenu or MainMenu.UI that holds no switch
		misnamedList,   // a list of tables named like MainMenu or MainMenu.UI
	};

	// A table the player most likely meant as MainMenu or MainMenu.UI, as written.
	struct Place
	{
		std::string shown;     // "[mainmenu.ui]"; a list's "mainmenu.ui", bracketed as written; empty for the top of the file
		bool caseOnly = false;  // the same letters as the table meant, in another case
	};

	[[nodiscard]] bool IsListOfTables(const toml::node& node) noexcept
	{
		const auto* array = node.as_array();
		return array && !array->empty() && array->is_array_of_tables();
	}

	struct Mistake
	{
		std::tuple<std::uint32_t, std::uint32_t, std::size_t> at;  // line, column, order found
		Kind kind;
		Level level;
		std::string_view key;  // the table holding it outlives the warnings
		const toml::node* node;
		const Name* meant;  // notBoolean, notTable: the name itself; unknown, misplaced: the likely one or null
		Place place;        // misplaced, misnamedTable, misnamedList: where it stands
		bool listHeader;    // a list written as [[header]] rather than = [{ ... }]
	};

	// Keeps the first mistakes in file order within a fixed size, however many
	// entries the file holds.
	class Collector
	{
	public:
		void Add(const toml::key& key, Kind kind, Level level, const toml::node& node, const Name* meant, Place place = {})
		{
			const auto& begin = key.source().begin;
			// A [[list]] header's list starts at the header, before its key; a list
			// written as a value starts after its key.
			const bool listHeader = node.is_array() && node.source().begin < begin;
			Mistake mistake{ { begin.line, begin.column, _total++ }, kind, level, key.str(), &node, meant, std::move(place), listHeader };
			const auto earlier = [](const Mistake& a, const Mistake& b) { return a.at < b.at; };
			if (_kept.size() < kMistakesListedPerFile) {
				_kept.push_back(std::move(mistake));
				std::push_heap(_kept.begin(), _kept.end(), earlier);
			} else if (!_kept.empty() && earlier(mistake, _kept.front())) {
				std::pop_heap(_kept.begin(), _kept.end(), earlier);
				_kept.back() = std::move(mistake);
				std::push_heap(_kept.begin(), _kept.end(), earlier);
			}
		}

		[[nodiscard]] std::vector<Mistake> InFileOrder() &&
		{
			std::sort_heap(_kept.begin(), _kept.end(), [](const Mistake& a, const Mistake& b) { return a.at < b.at; });
			return std::move(_kept);
		}
		[[nodiscard]] std::size_t Total() const noexcept { return _total; }

	private:
		std::vector<Mistake> _kept;
		std::size_t _total = 0;
	};

	void CollectUI(const toml::table& ui, Collector& out)
	{
		for (auto&& [key, node] : ui) {
			if (const auto* name = Exact(key.str(), Level::ui)) {
				if (!node.is_boolean()) {
					out.Add(key, Kind::notBoolean, Level::ui, node, name);
				}
			} else {
				out.Add(key, Kind::unknown, Level::ui, node, Suggest(key.str(), Level::ui));
			}
		}
	}

	constexpr std::string_view kMainMenu = kMainMenuTable;
	constexpr std::string_view kUI = kUITable;

	[[nodiscard]] bool Like(std::string_view key, std::string_view name) noexcept
	{
		return SameLetters(key, name) || OneLetterOff(key, name);
	}

	// The switch a key written where no switch is read most likely is: one of the
	// six by name, in another case, or misspelt.
	[[nodiscard]] const Name* LikelySwitch(std::string_view key)
	{
		const auto seen = WithoutUnseenLetters(key);
		for (const auto written : { key, std::string_view(seen) }) {
			for (const auto test : { +[](std::string_view a, std::string_view b) noexcept { return a == b; }, &SameLetters, &MisspeltSwitch }) {
				for (const auto& name : kNames) {
					if (name.role != Role::table && test(written, name.name)) {
						return &name;
					}
				}
			}
		}
		return nullptr;
	}

	// " It holds U+2066, a letter that does not show: retype the key", for a key
	// that holds one; nothing for any other.
	[[nodiscard]] std::string UnseenNote(std::string_view key)
	{
		const auto seen = WithoutUnseenLetters(key);
		if (seen.size() == key.size()) {
			return {};
		}
		std::size_t at = 0;
		while (at < seen.size() && seen[at] == key[at]) {
			++at;
		}
		std::size_t length = 1;
		const auto c = DecodeUtf8(key.substr(at), length);
		return fmt::format(" It holds U+{:04X}, a letter that does not show: retype the key", static_cast<std::uint32_t>(c.value_or(0)));
	}

	// A table named like MainMenu or MainMenu.UI but otherwise: each switch in it
	// is named with the table it belongs in; a table with none is named itself.
	void CollectMisplaced(const toml::key& tableKey, const toml::table& table, Level meant, Place place, Collector& out)
	{
		bool named = false;
		for (auto&& [key, node] : table) {
			if (meant == Level::mainMenu && Like(key.str(), kUI)) {
				Place inner{ fmt::format("{}.{}", place.shown, DisplayKey(key.str())), place.caseOnly && SameLetters(key.str(), kUI) };
				if (const auto* table = node.as_table()) {
					CollectMisplaced(key, *table, Level::ui, std::move(inner), out);
					named = true;
					continue;
				}
				if (IsListOfTables(node)) {
					inner.shown.erase(0, 1);
					out.Add(key, Kind::misnamedList, Level::ui, node, nullptr, std::move(inner));
					named = true;
					continue;
				}
			}
			const auto* name = Exact(key.str(), meant);
			if (!name) {
				name = Suggest(key.str(), meant);
			}
			if (name && name->role != Role::table) {
				out.Add(key, Kind::misplaced, meant, node, name, { place.shown + "]", place.caseOnly });
				named = true;
			}
		}
		if (!named) {
			out.Add(tableKey, Kind::misnamedTable, meant, table, nullptr, { place.shown + "]", place.caseOnly });
		}
	}

	void CollectMainMenu(const toml::key& mainMenuKey, const toml::node& mainMenuNode, Collector& out)
	{
		const auto* mainMenu = mainMenuNode.as_table();
		if (!mainMenu) {
			out.Add(mainMenuKey, Kind::notTable, Level::root, mainMenuNode, nullptr);
			return;
		}
		for (auto&& [key, node] : *mainMenu) {
			const auto* name = Exact(key.str(), Level::mainMenu);
			if (!name) {
				const auto* likely = Suggest(key.str(), Level::mainMenu);
				if (const auto* table = node.as_table(); table && likely && likely->role == Role::table) {
					CollectMisplaced(key, *table, Level::ui,
						{ fmt::format("[{}.{}", kMainMenu, DisplayKey(key.str())), SameLetters(key.str(), kUI) }, out);
				} else if (likely && likely->role == Role::table && IsListOfTables(node)) {
					out.Add(key, Kind::misnamedList, Level::ui, node, nullptr,
						{ fmt::format("{}.{}", kMainMenu, DisplayKey(key.str())), SameLetters(key.str(), kUI) });
				} else {
					out.Add(key, Kind::unknown, Level::mainMenu, node, likely);
				}
			} else if (name->role == Role::table) {
				if (const auto* ui = node.as_table()) {
					CollectUI(*ui, out);
				} else {
					out.Add(key, Kind::notTable, Level::mainMenu, node, name);
				}
			} else if (!node.is_boolean()) {
				out.Add(key, Kind::notBoolean, Level::mainMenu, node, name);
			}
		}
	}

	// Only what is most likely meant for the plugin is looked at outside MainMenu:
	// a table or a list of tables named like it or like UI, and a switch written at
	// the top.
	void Collect(const toml::table& root, Collector& out)
	{
		for (auto&& [key, node] : root) {
			const auto k = key.str();
			if (k == kMainMenu) {
				CollectMainMenu(key, node, out);
			} else if (const auto* table = node.as_table()) {
				if (Like(k, kMainMenu)) {
					CollectMisplaced(key, *table, Level::mainMenu, { "[" + DisplayKey(k), SameLetters(k, kMainMenu) }, out);
				} else if (SameLetters(k, kUI)) {
					CollectMisplaced(key, *table, Level::ui, { "[" + DisplayKey(k), false }, out);
				}
			} else if (IsListOfTables(node) && (Like(k, kMainMenu) || SameLetters(k, kUI))) {
				const bool mainMenu = Like(k, kMainMenu);
				out.Add(key, Kind::misnamedList, mainMenu ? Level::mainMenu : Level::ui, node, nullptr,
					{ DisplayKey(k), mainMenu && SameLetters(k, kMainMenu) });
			} else if (const auto* name = LikelySwitch(k)) {
				out.Add(key, Kind::misplaced, Level::root, node, name);
			}
		}
	}

	[[nodiscard]] std::string_view TableName(Level level) noexcept
	{
		return level == Level::ui ? "[MainMenu.UI]" : "[MainMenu]";
	}

	// What to write for a list of tables where the table is meant, as the player
	// wrote it: [[MainMenu]], or MainMenu = [{ ... }].
	[[nodiscard]] std::string ListAdvice(Level level, bool header)
	{
		return header ? fmt::format("write {} with single brackets", TableName(level)) : fmt::format("write {} with its switches under it", TableName(level));
	}

	// Where a key stands, as the player would look for it in the file.
	[[nodiscard]] std::string Where(Level level)
	{
		return level == Level::root ? std::string() : fmt::format("{} ", TableName(level));
	}

	// What a player would call the value, not the TOML type name.
	[[nodiscard]] std::string_view ValueKind(const toml::node& node) noexcept
	{
		switch (node.type()) {
		case toml::node_type::table:
			return "a table";
		case toml::node_type::array:
			return IsListOfTables(node) ? "a list of tables" : "a list";
		case toml::node_type::string:
			return "text in quotes";
		case toml::node_type::integer:
		case toml::node_type::floating_point:
			return "a number";
		case toml::node_type::boolean:
			return node.as_boolean()->get() ? "true" : "false";
		default:
			return "a date or time";
		}
	}

	// "true" in quotes is the commonest way to write a switch that does not count.
	[[nodiscard]] std::string QuotedSwitchHint(const toml::node& node)
	{
		const auto* text = node.as_string();
		if (text && (text->get() == "true" || text->get() == "false")) {
			return fmt::format(" (write {} without quotes)", text->get());
		}
		// 1 and 0 are how INI files write a switch.
		if (node.is_number()) {
			return " (write true or false)";
		}
		return {};
	}

	// A switch and the file whose value counts, as every line that names one writes it.
	[[nodiscard]] std::string SwitchSetting(std::string_view name, bool on, std::string_view file)
	{
		return fmt::format("{} = {} in {}", name, on, file);
	}

	class Describer
	{
	public:
		Describer(const Config& config, const SettingsFile& defaults, const SettingsFile& custom) noexcept :
			_config(config), _defaults(defaults), _custom(custom)
		{}

		[[nodiscard]] std::string Line(const SettingsFile& file, const Mistake& m) const
		{
			const auto key = DisplayKey(m.key);
			const auto where = Where(m.level);
			switch (m.kind) {
			case Kind::notTable:
				return fmt::format("{}: {}{} is {}, not a table{}; it is ignored, so this file sets {}", file.name, where, key,
					ValueKind(*m.node),
					IsListOfTables(*m.node) ? fmt::format(" ({})", ListAdvice(m.level == Level::root ? Level::mainMenu : Level::ui, m.listHeader)) : "",
					m.level == Level::root ? std::string("no switch") : fmt::format("none of {}", ElementSwitches()));
			case Kind::misnamedList:
				return fmt::format("{}: {} is a list of tables, not {} ({}{}); it is ignored with everything in it", file.name,
					m.listHeader ? fmt::format("[[{}]]", m.place.shown) : m.place.shown, TableName(m.level), ListAdvice(m.level, m.listHeader),
					m.place.caseOnly ? "; table names count with their case" : "");
			case Kind::notBoolean:
				return fmt::format("{}: {}{} is {}, not true or false{}; {}", file.name, where, key, ValueKind(*m.node),
					QuotedSwitchHint(*m.node), Consequence(file, *m.meant, m.node));
			case Kind::misplaced: {
				const auto at = m.level == Level::root ? fmt::format("{} outside any table", key) : fmt::format("{} {}", m.place.shown, key);
				return fmt::format("{}: {} is not a switch (did you mean {} under {}?{}{}); {}", file.name, at, m.meant->name,
					TableName(m.meant->level), m.place.caseOnly && m.level != Level::root ? " Table names count with their case" : "",
					UnseenNote(m.key), Consequence(file, *m.meant, nullptr));
			}
			case Kind::misnamedTable:
				return fmt::format("{}: {} is a table, not {}{}; it is ignored with everything in it", file.name, m.place.shown,
					TableName(m.level), m.place.caseOnly ? " (table names count with their case)" : "");
			case Kind::unknown:
				break;
			}
			if (!m.meant) {
				return fmt::format("{}: {}{} is not a switch ({}); it is ignored", file.name, where, key,
					m.level == Level::ui ? fmt::format("the switches here are {}", ElementSwitches())
										 : std::string("only Enable and [MainMenu.UI] belong here"));
			}
			if (m.meant->role == Role::table) {
				return fmt::format("{}: {}{} is not a switch (did you mean UI?); it is ignored", file.name, where, key);
			}
			const auto there = m.meant->level == m.level ? std::string() : fmt::format(" under {}", TableName(m.meant->level));
			return fmt::format("{}: {}{} is not a switch (did you mean {}{}?{}); {}", file.name, where, key, m.meant->name, there,
				UnseenNote(m.key), Consequence(file, *m.meant, nullptr));
		}

	private:
		// What really counts for the switch, from the same lookup the plugin uses.
		// A node of the wrong type that the lookup returns is the one that counts:
		// in the custom file it hides the default file's entry.
		[[nodiscard]] std::string Consequence(const SettingsFile& file, const Name& name, const toml::node* wrong) const
		{
			const auto found = _config.Find(name.path);
			if (wrong && found.node.node() == wrong) {
				const bool hides = &file == &_custom && _defaults.table && _defaults.table->at_path(name.path);
				return fmt::format("it counts as not set{}{}", hides ? fmt::format(" and hides {} in {}", name.name, _defaults.name) : "",
					Outcome(name, Config::Found{}));
			}
			return fmt::format("it is ignored{}", Outcome(name, found));
		}

		// `found`: what the switch reads as; nothing found reads as not set.
		[[nodiscard]] std::string Outcome(const Name& name, const Config::Found& found) const
		{
			// With the plugin off no element is removed, whatever its switch says.
			if (name.role == Role::element && !_config.GetBool(kNames[0].path, true)) {
				return Outcome(kNames[0], _config.Find(kNames[0].path));
			}
			const auto* counting = found.node.as_boolean();
			if (!counting) {
				return name.role == Role::master ? std::string(", so the plugin stays on") : fmt::format(", so {} is removed", name.element);
			}
			const bool on = counting->get();
			const auto setting = SwitchSetting(name.name, on, found.file);
			if (name.role == Role::master) {
				return fmt::format(", and {} {}", setting, on ? "keeps the plugin on" : "turns the plugin off");
			}
			return fmt::format(", and {} {} {}", setting, on ? "keeps" : "removes", name.element);
		}

		const Config& _config;
		const SettingsFile& _defaults;
		const SettingsFile& _custom;
	};
}

std::string DisplayKey(std::string_view key)
{
	constexpr std::size_t kShown = 64;
	if (!key.empty() && std::all_of(key.begin(), key.end(), IsBareKeyCharacter)) {
		return key.size() > kShown ? std::string(key.substr(0, kShown)) + "..." : std::string(key);
	}

	// Quoted as TOML would quote it, so a key that holds a line break or a terminal
	// control cannot break or forge a log line. The cut counts what is shown, since
	// an escape takes up to six bytes for one: a key of control characters cut by
	// its own length would still run past the length of a log line.
	std::string out = "\"";
	const bool whole = AppendEscapedWithin(out, key, true, kShown);
	out += '"';
	if (!whole) {
		out += "...";
	}
	return out;
}

std::vector<std::string> DescribeSettingsMistakes(const Config& config, const SettingsFile& defaults, const SettingsFile& custom)
{
	const Describer describer(config, defaults, custom);
	std::vector<std::string> lines;
	for (const auto* file : { &defaults, &custom }) {
		if (!file->table) {
			continue;
		}
		Collector collector;
		Collect(*file->table, collector);
		const auto total = collector.Total();
		for (const auto& mistake : std::move(collector).InFileOrder()) {
			lines.push_back(describer.Line(*file, mistake));
		}
		if (total > kMistakesListedPerFile) {
			const auto unlisted = total - kMistakesListedPerFile;
			lines.push_back(fmt::format("{}: {} more likely {} {} not listed", file->name, unlisted,
				unlisted == 1 ? "mistake" : "mistakes", unlisted == 1 ? "is" : "are"));
		}
	}
	return lines;
}

std::string SwitchReason(const Config& config, std::string_view path)
{
	const auto name = path.substr(path.rfind('.') + 1);
	const auto found = config.Find(path);
	if (!found.node) {
		return fmt::format("{} is set in neither file", name);
	}
	if (const auto* value = found.node.as_boolean()) {
		return SwitchSetting(name, value->get(), found.file);
	}
	return fmt::format("{} in {} is {}, not true or false", name, found.file, ValueKind(*found.node.node()));
}
