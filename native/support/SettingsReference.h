#pragma once

// An independent reading of the settings rule, written from its description
// rather than from Config: the custom file's node at a dotted path wins whatever
// its type, the default file is asked only where the custom file has no node or
// did not load, and a switch is its node's value only when that node is a TOML
// boolean. The fuzzer and the tests hold Config to it.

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

	[[nodiscard]] inline bool ReadSwitch(const Found& found, bool fallback) noexcept
	{
		if (found.node && found.node->is_boolean()) {
			return found.node->as_boolean()->get();
		}
		return fallback;
	}
}
