#pragma once

// An independent reading of the settings rule, written from its description
// rather than from Config: the custom file's node at a dotted path wins whatever
// its type, the default file is asked only where the custom file has no node or
// did not load, and a switch is its node's value only when that node is a TOML
// boolean. The fuzzer and the tests hold Config to it.

#include <cstddef>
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

	/// \brief How many likely mistakes a file that loaded holds below MainMenu: every
	/// entry there but the six switches given as booleans, and a MainMenu or UI that
	/// is not a table (counted once, its content unread). A file whose switches are
	/// all well formed holds none.
	[[nodiscard]] inline std::size_t CountMistakes(const toml::parse_result& file) noexcept
	{
		if (!file) {
			return 0;
		}
		const toml::node* mainMenu = file.table().get("MainMenu");
		if (!mainMenu) {
			return 0;
		}
		if (!mainMenu->is_table()) {
			return 1;
		}
		std::size_t count = 0;
		for (auto&& [key, node] : *mainMenu->as_table()) {
			if (key.str() == "Enable") {
				count += node.is_boolean() ? 0 : 1;
			} else if (key.str() != "UI") {
				++count;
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
