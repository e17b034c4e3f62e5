#pragma once

// Loads the two settings files with the plugin's Config and holds what it logged
// and every switch it reads to the rule: used by the fuzzer and the unit tests.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>

#include "config/Config.h"
#include "support/RecordingLog.h"
#include "support/SettingsFolder.h"
#include "support/SettingsReference.h"

namespace native
{
	/// \brief What the files hold; nullopt for a file that is not there. The
	/// texts must be what the files hold byte for byte.
	struct SettingsTexts
	{
		std::optional<std::string_view> defaults;
		std::optional<std::string_view> custom;
	};

	/// \brief Empty when Config's log and all six switches follow the rule.
	/// Writes the files first unless they are already in place.
	[[nodiscard]] inline std::string CheckSettings(const SettingsFolder& folder, RecordingSink& sink,
		const SettingsTexts& texts, bool write = true)
	{
		if (write) {
			folder.Put(kDefaultFile, texts.defaults ? &*texts.defaults : nullptr);
			folder.Put(kCustomFile, texts.custom ? &*texts.custom : nullptr);
		}

		sink.lines.clear();
		Config config;
		config.Load();

		toml::parse_result defaults;
		toml::parse_result custom;
		if (texts.defaults) {
			defaults = toml::parse(*texts.defaults, std::string_view(kDefaultFile));
		}
		if (texts.custom) {
			custom = toml::parse(*texts.custom, std::string_view(kCustomFile));
		}

		const auto describe = [](const toml::parse_result& outcome, bool present) {
			return present ? std::string(outcome.error().description()) : std::string("File could not be opened for reading");
		};
		std::vector<std::string> expected;
		if (!defaults) {
			expected.push_back(fmt::format("failed to load default config: {}", describe(defaults, texts.defaults.has_value())));
		}
		if (!custom && texts.custom) {
			expected.push_back(fmt::format("failed to load custom config: {}", describe(custom, true)));
		}
		if (sink.lines.size() != expected.size()) {
			std::string logged;
			for (const auto& line : sink.lines) {
				logged += fmt::format(" \"{}\"", line.text);
			}
			return fmt::format("{} log lines ({}), {} expected", sink.lines.size(), logged, expected.size());
		}
		for (std::size_t i = 0; i < expected.size(); ++i) {
			if (sink.lines[i].level != spdlog::level::err) {
				return "a load failure logged below error level";
			}
			if (sink.lines[i].text != expected[i]) {
				return fmt::format("logged \"{}\", expected \"{}\"", sink.lines[i].text, expected[i]);
			}
		}

		for (const auto key : kSwitchKeys) {
			const auto found = FindSetting(custom, defaults, key);
			const auto view = config.Lookup(key);
			if (!found.node) {
				if (view) {
					return fmt::format("{}: Lookup found a node where neither file has one", key);
				}
			} else {
				if (!view) {
					return fmt::format("{}: Lookup found nothing", key);
				}
				if (view.node()->type() != found.node->type()) {
					return fmt::format("{}: node of the wrong type", key);
				}
				const auto& path = view.node()->source().path;
				const char* want = found.source == Source::custom ? kCustomFile : kDefaultFile;
				if (!path || *path != want) {
					return fmt::format("{}: node taken from the wrong file", key);
				}
			}
			for (const bool fallback : { false, true }) {
				if (config.GetBool(key, fallback) != ReadSwitch(found, fallback)) {
					return fmt::format("{}: GetBool with fallback {} disagrees with the rule", key, fallback);
				}
			}
		}
		return {};
	}
}
