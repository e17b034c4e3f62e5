#pragma once

// An independent reading of the settings rule, written from its description
// rather than from Config: the custom file's node at a dotted path wins whatever
// its type, the default file is asked only where the custom file has no node or
// did not load, and a switch is its node's value only when that node is a TOML
// boolean. The fuzzer and the tests hold Config to it.

#include <algorithm>
#include <cctype>
#include <cstddef>
#include <string>
#include <vector>
#include <optional>
#include <string_view>

#include <toml++/toml.h>

namespace native
{
	inline constexpr std::string_view kSwitchKeys[] = {
		"MainMenu.Enable",
		"MainMenu.UI.BethLogo",
		"MainMenu.UI.GameLogo",
		"MainMenu.UI.Intro",
		"MainMenu.UI.Motd",
		"MainMenu.UI.Delay",
	};

	/// \brief The node at a dotted path, walking one exact key per dot.
	[[nodiscard]] inline const toml::node* FindByKeys(const toml::table& root, std::string_view path) noexcept
	{
		const toml::table* table = &root;
		for (;;) {
			const auto dot = path.find('.');
			const toml::node* node = table->get(path.substr(0, dot));
			if (!node || dot == std::string_view::npos) {
				return node;
			}
			table = node->as_table();
			if (!table) {
				return nullptr;
			}
			path.remove_prefix(dot + 1);
		}
	}

	enum class Source
	{
		none,
		custom,
		defaults,
	};

	struct Found
	{
		Source source{ Source::none };
		const toml::node* node{ nullptr };
	};

	[[nodiscard]] inline Found FindSetting(const toml::parse_result& custom, const toml::parse_result& defaults,
		std::string_view path) noexcept
	{
		if (custom) {
			if (const auto* node = FindByKeys(custom.table(), path)) {
				return { Source::custom, node };
			}
		}
		if (defaults) {
			if (const auto* node = FindByKeys(defaults.table(), path)) {
				return { Source::defaults, node };
			}
		}
		return {};
	}

	/// \brief Whether two names are the same but for the case of their ASCII
	/// letters and at most one edit: a letter changed, added or dropped, or two
	/// neighbours swapped.
	[[nodiscard]] inline bool NearlyNamed(std::string_view a, std::string_view b)
	{
		const auto fold = [](std::string_view text) {
			std::string out(text);
			for (auto& c : out) {
				c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
			}
			return out;
		};
		const std::string x = fold(a);
		const std::string y = fold(b);
		// Optimal string alignment distance, bounded by the short names it is asked of.
		if (x.size() > 64 || y.size() > 64) {
			return false;
		}
		std::vector<std::vector<std::size_t>> d(x.size() + 1, std::vector<std::size_t>(y.size() + 1));
		for (std::size_t i = 0; i <= x.size(); ++i) {
			for (std::size_t j = 0; j <= y.size(); ++j) {
				if (i == 0 || j == 0) {
					d[i][j] = i + j;
					continue;
				}
				d[i][j] = std::min({ d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + (x[i - 1] == y[j - 1] ? 0 : 1) });
				if (i > 1 && j > 1 && x[i - 1] == y[j - 2] && x[i - 2] == y[j - 1]) {
					d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
				}
			}
		}
		return d[x.size()][y.size()] <= 1;
	}

	[[nodiscard]] inline bool SameButCase(std::string_view a, std::string_view b)
	{
		return a.size() == b.size() &&
		       std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y)); });
	}

	/// \brief Whether a key is likely a switch misspelt: its name in another case,
	/// or one edit off that keeps every letter of it (one letter more, two
	/// neighbours swapped); a letter changed or dropped only for BethLogo and
	/// GameLogo, two words each, where it leaves no other plain word.
	[[nodiscard]] inline bool NearlyASwitch(std::string_view key)
	{
		for (const std::string_view name : { "Enable", "BethLogo", "GameLogo", "Intro", "Motd", "Delay" }) {
			if (SameButCase(key, name)) {
				return true;
			}
			if (!NearlyNamed(key, name)) {
				continue;
			}
			std::string a(key);
			std::string b(name);
			for (auto* text : { &a, &b }) {
				for (auto& c : *text) {
					c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
				}
			}
			std::string sortedA = a;
			std::string sortedB = b;
			std::sort(sortedA.begin(), sortedA.end());
			std::sort(sortedB.begin(), sortedB.end());
			const bool keepsEveryLetter = a.size() == b.size() + 1 || (a.size() == b.size() && sortedA == sortedB);
			if (keepsEveryLetter || name == "BethLogo" || name == "GameLogo") {
				return true;
			}
		}
		return false;
	}

	[[nodiscard]] inline bool IsTableList(const toml::node& node)
	{
		const auto* array = node.as_array();
		return array && !array->empty() && array->is_array_of_tables();
	}

	/// \brief The mistakes a table holds that stands where MainMenu (`ui` false) or
	/// MainMenu.UI (`ui` true) was meant: one for each key nearly named like a
	/// switch, those of a UI table within a MainMenu one, and one for the table
	/// itself when that comes to none.
	[[nodiscard]] inline std::size_t CountInMisnamedTable(const toml::table& table, bool ui)
	{
		std::size_t count = 0;
		for (auto&& [key, node] : table) {
			if (!ui && node.is_table() && NearlyNamed(key.str(), "UI")) {
				count += CountInMisnamedTable(*node.as_table(), true);
			} else if (!ui && IsTableList(node) && NearlyNamed(key.str(), "UI")) {
				++count;
			} else if (NearlyASwitch(key.str())) {
				++count;
			}
		}
		return count == 0 ? 1 : count;
	}

	/// \brief How many likely mistakes a file that loaded holds: below MainMenu,
	/// every entry but the six switches given as booleans, and a MainMenu or UI that
	/// is not a table (counted once, its content unread); outside it, a key at the
	/// top nearly named like a switch, and the mistakes of tables that stand where
	/// MainMenu or MainMenu.UI was meant (named like them but otherwise, or UI at the
	/// top). A file whose switches are all well formed holds none.
	[[nodiscard]] inline std::size_t CountMistakes(const toml::parse_result& file)
	{
		if (!file) {
			return 0;
		}
		std::size_t count = 0;
		for (auto&& [rootKey, rootNode] : file.table()) {
			if (rootKey.str() == "MainMenu") {
				continue;
			}
			if (const auto* table = rootNode.as_table()) {
				if (NearlyNamed(rootKey.str(), "MainMenu")) {
					count += CountInMisnamedTable(*table, false);
				} else if (SameButCase(rootKey.str(), "UI")) {
					count += CountInMisnamedTable(*table, true);
				}
			} else if (IsTableList(rootNode) && (NearlyNamed(rootKey.str(), "MainMenu") || SameButCase(rootKey.str(), "UI"))) {
				++count;
			} else if (NearlyASwitch(rootKey.str())) {
				++count;
			}
		}
		const toml::node* mainMenu = file.table().get("MainMenu");
		if (!mainMenu) {
			return count;
		}
		if (!mainMenu->is_table()) {
			return count + 1;
		}
		for (auto&& [key, node] : *mainMenu->as_table()) {
			if (key.str() == "Enable") {
				count += node.is_boolean() ? 0 : 1;
			} else if (key.str() != "UI") {
				count += node.is_table() && NearlyNamed(key.str(), "UI") ? CountInMisnamedTable(*node.as_table(), true) : 1;
			} else if (const auto* ui = node.as_table()) {
				for (auto&& [element, value] : *ui) {
					const bool known = element.str() == "BethLogo" || element.str() == "GameLogo" || element.str() == "Intro" ||
					                   element.str() == "Motd" || element.str() == "Delay";
					count += known && value.is_boolean() ? 0 : 1;
				}
			} else {
				++count;
			}
		}
		return count;
	}

	[[nodiscard]] inline bool ReadSwitch(const Found& found, bool fallback) noexcept
	{
		if (found.node && found.node->is_boolean()) {
			return found.node->as_boolean()->get();
		}
		return fallback;
	}
}
