#include "config/Config.h"

#include <algorithm>
#include <filesystem>
#include <optional>
#include <string>

#include <fmt/format.h>

#include "SFSE/Interfaces.h"
#include "SFSE/Log.h"
#include "config/FolderFiles.h"
#include "config/MisnamedCustomFile.h"
#include "config/SettingsLoad.h"
#include "config/SettingsMistakes.h"

namespace
{
	enum class SettingsFileRole
	{
		defaults,
		custom,
	};

	// Why a file that is there did not open, in words that say what to do: the
	// library says only that it could not be opened.
	[[nodiscard]] std::optional<std::string_view> WhyNotOpened(SettingsFileRole role, FileState state) noexcept
	{
		switch (state) {
		case FileState::folder:
			return role == SettingsFileRole::custom
				? "it is a folder, not a file; move the folder away and save your settings as a file of this name"
				: "it is a folder, not a file; move the folder away and reinstall the plugin to get the file back";
		case FileState::heldOpen:
			return "another program holds it open and lets no one read it; close that program (an editor or a sync tool) and start the game again";
		case FileState::file:
		case FileState::missing:
		case FileState::unreadable:
			break;
		}
		return std::nullopt;
	}

	// The log line for a settings file that did not load: which one, its name and
	// why, within a log line's room. `state` is what stands at its name, asked only
	// when the file did not open.
	[[nodiscard]] std::string LoadFailureLine(SettingsFileRole role, std::string_view file, const toml::parse_error& error, FileState state)
	{
		const std::string_view start = role == SettingsFileRole::defaults ? "failed to load default config: " : "failed to load custom config: ";
		const bool notOpened = error.description() == kCouldNotOpen;
		// A missing default file keeps the library's words alone: the guide and every
		// earlier log quote that line as it stands.
		if (role == SettingsFileRole::defaults && notOpened && state == FileState::missing) {
			return fmt::format("{}{}", start, kCouldNotOpen);
		}
		const auto why = notOpened ? WhyNotOpened(role, state) : std::nullopt;
		const std::size_t before = start.size() + file.size() + 2;
		return fmt::format("{}{}: {}", start, file,
			why ? std::string(*why) : DescribeLoadFailure(error, SFSE::log::kLongestMessage - std::min(SFSE::log::kLongestMessage, before)));
	}

	// A custom file read that sets nothing looks to the lookups like no file at
	// all; the player who wrote it can tell the two apart only by a line.
	void NoteEmpty(const toml::parse_result& result, std::string_view file)
	{
		if (result && result.table().empty()) {
			SFSE::log::info("{} is read but sets nothing: it is empty or holds only comments", file);
		}
	}
}

Config& Config::Instance() noexcept
{
	static Config instance;
	return instance;
}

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
		const auto state = defaultConfig.error().description() == kCouldNotOpen ? StateOf(defaultPath) : FileState::file;
		SFSE::log::error("{}", LoadFailureLine(SettingsFileRole::defaults, defaultName, defaultConfig.error(), state));
	}

	customConfig = ParseSettingsFile(customPath, customPath);
	auto customState = FileState::file;
	if (!customConfig) {
		// The custom file is the player's own and optional: only one that is there
		// but does not load is worth a line. If even the look at its name fails (a
		// folder the player may not read), the load error is the useful thing to say.
		customState = StateOf(customPath);
		if (customState != FileState::missing) {
			SFSE::log::error("{}", LoadFailureLine(SettingsFileRole::custom, customName, customConfig.error(), customState));
		}
	}
	NoteEmpty(customConfig, customName);

	// Notepad saves "quiet-lobby-kit_custom.toml" as "quiet-lobby-kit_custom.toml.txt"
	// and Explorer then shows the name the player typed: without a line here the
	// custom file is silently absent. Only the settings folder is looked at.
	for (const auto& line : DescribeMisnamedCustomFiles(std::filesystem::path(customPath).parent_path(), customName, customState)) {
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

bool Config::GetSwitch(SwitchName name) const noexcept
{
	const auto& s = SwitchOf(name);
	return GetBool(s.path, s.fallback);
}
