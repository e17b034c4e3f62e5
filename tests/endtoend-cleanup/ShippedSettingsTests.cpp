#include <sstream>
#include <string>
#include <string_view>

#include <gtest/gtest.h>
#include <toml++/toml.h>

#include "CleanupChecks.h"

namespace
{
	std::size_t CountValues(const toml::table& table)
	{
		std::size_t count = 0;
		for (auto&& [key, node] : table) {
			count += node.is_table() ? CountValues(*node.as_table()) : 1;
		}
		return count;
	}
}

// The default settings file goes to every player: it must spell out each switch at
// the value the plugin falls back to, so that deleting it changes nothing.
TEST(ShippedSettings, HoldEverySwitchAtItsFallbackWithAComment)
{
	const std::string text = cleanup::ShippedSettings();
	const auto parsed = toml::parse(text);
	ASSERT_TRUE(parsed) << parsed.error().description();

	struct Key
	{
		const char* path;
		const char* line;  // as written below its table header
		bool fallback;
	};
	const Key keys[] = {
		{ "MainMenu.Enable", "Enable = true", true },
		{ "MainMenu.UI.BethLogo", "BethLogo = false", false },
		{ "MainMenu.UI.GameLogo", "GameLogo = false", false },
		{ "MainMenu.UI.Intro", "Intro = false", false },
		{ "MainMenu.UI.Motd", "Motd = false", false },
		{ "MainMenu.UI.Delay", "Delay = false", false },
	};
	EXPECT_EQ(CountValues(parsed.table()), std::size(keys)) << "keys beyond the six switches";

	for (const auto& key : keys) {
		SCOPED_TRACE(key.path);
		const auto value = parsed.table().at_path(key.path).value_exact<bool>();
		ASSERT_TRUE(value.has_value());
		EXPECT_EQ(*value, key.fallback);

		std::istringstream lines(text);
		std::string previous;
		std::string line;
		bool found = false;
		while (std::getline(lines, line)) {
			if (!line.empty() && line.back() == '\r') {
				line.pop_back();
			}
			if (line == key.line) {
				found = true;
				EXPECT_TRUE(previous.starts_with("# ")) << "no comment above " << key.line;
			}
			previous = line;
		}
		EXPECT_TRUE(found) << key.line;
	}
}
