#pragma once

#include <string>
#include <string_view>

#include <toml++/toml.h>

#include "config/SettingsSwitches.h"

/// The two settings files, read once at start-up and only read afterwards. Each
/// lookup asks the custom file first and the default file second, key by key.
class Config
{
public:
	/// \brief The process-wide settings object, created on first use.
	[[nodiscard]] static Config& Instance() noexcept;

	/// \brief Reads both settings files, replacing what was held; logs what fails to
	/// load, then a warning for each likely mistake in a file that loaded.
	void Load();

	/// The node a lookup found, and the name of the settings file that holds it.
	struct Found
	{
		toml::node_view<const toml::node> node;
		std::string_view file;  // empty when nothing was found
	};

	/// \brief The node at a dotted path: the custom file's if it has one, whatever its
	/// type, else the default file's; empty when neither has it.
	[[nodiscard]] toml::node_view<const toml::node> Lookup(std::string_view path) const noexcept;

	/// \brief The node Lookup finds, with the file it comes from, so that a line in
	/// the log can say which file decided a switch.
	[[nodiscard]] Found Find(std::string_view path) const noexcept;

	/// \brief The boolean at a dotted path, or the fallback when that node is missing
	/// or is not a boolean.
	[[nodiscard]] bool GetBool(std::string_view path, bool fallback) const noexcept;

	/// \brief A switch as the plugin reads it: GetBool at its path with its fallback.
	[[nodiscard]] bool GetSwitch(SwitchName name) const noexcept;

private:
	// A default-made outcome is an error with an empty description: before Load
	// every lookup finds nothing.
	toml::parse_result defaultConfig;
	toml::parse_result customConfig;
	// The files' names as the log gives them, without the folder.
	std::string defaultName;
	std::string customName;
};
