#include "config/Config.h"

#include <filesystem>
#include <string>
#include <system_error>

#include <fmt/format.h>

#include "SFSE/Interfaces.h"
#include "SFSE/Log.h"
#include "config/MisnamedCustomFile.h"
#include "config/SettingsLoad.h"
#include "config/SettingsMistakes.h"

Config& Config::Instance() noexcept
{
	static Config instance;
	return instance;
}

static_assert(std::string_view("failed to load default config: ").size() + kLongestLoadFailure <= SFSE::log::kLongestMessage);

void Config::Load()
{
	const std::string_view pluginName = SFSE::FindPluginVersionRecord()->plugin_name;
	const auto defaultPath = fmt::format("data/sfse/plugins/{}.toml", pluginName);
	const auto customPath = fmt::format("data/sfse/plugins/{}_custom.toml", pluginName);
	const auto fileName = [](std::string_view path) { return std::string(path.substr(path.rfind('/') + 1)); };
	defaultName = fileName(defaultPath);
	customName = fileName(customPath);

	defaultConfig = ParseSettingsFile(defaultPath, defaultPath);
	if (!defaultConfig) {
		SFSE::log::error("failed to load default config: {}", DescribeLoadFailure(defaultConfig.error()));
	}

	customConfig = ParseSettingsFile(customPath, customPath);
	if (!customConfig) {
		// The custom file is the player's own and optional: only one that is there
		// but does not load is worth a line. If even the existence test fails (a
		// folder the player may not read), the load error is the useful thing to say.
		std::error_code error;
		const bool exists = std::filesystem::exists(customPath, error);
		if (exists || error) {
			SFSE::log::error("failed to load custom config: {}", DescribeLoadFailure(customConfig.error()));
		}
	}

	// Notepad saves "quiet-lobby-kit_custom.toml" as "quiet-lobby-kit_custom.toml.txt"
	// and Explorer then shows the name the player typed: without a line here the
	// custom file is silently absent. Only the settings folder is looked at.
	for (const auto& line : DescribeMisnamedCustomFiles(std::filesystem::path(customPath).parent_path(), customName)) {
		SFSE::log::warn("{}", line);
	}

	// A misspelt key or a quoted true reads as not set, which removes the element
	// the player meant to keep; without a line here nothing tells them why. Only
	// after both files are read can a line say which entry really counts.
	const SettingsFile defaults{ defaultName, defaultConfig ? &defaultConfig.table() : nullptr };
	const SettingsFile custom{ customName, customConfig ? &customConfig.table() : nullptr };
	for (const auto& line : DescribeSettingsMistakes(*this, defaults, custom)) {
		SFSE::log::warn("{}", line);
	}
}

toml::node_view<const toml::node> Config::Lookup(std::string_view path) const noexcept
{
	return Find(path).node;
}

Config::Found Config::Find(std::string_view path) const noexcept
{
	// A node in the custom file wins whatever its type: a player's entry of the
	// wrong type hides the default rather than silently falling through to it.
	if (customConfig) {
		if (auto node = customConfig.table().at_path(path)) {
			return { node, customName };
		}
	}
	if (defaultConfig) {
		if (auto node = defaultConfig.table().at_path(path)) {
			return { node, defaultName };
		}
	}
	return {};
}

bool Config::GetBool(std::string_view path, bool fallback) const noexcept
{
	return Lookup(path).value_exact<bool>().value_or(fallback);
}
