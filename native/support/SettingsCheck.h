#pragma once

// Loads the two settings files with the plugin's Config and holds what it logged
// and every switch it reads to the rule: used by the fuzzer and the unit tests.

#include <optional>
#include <utility>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>

#include "config/Config.h"
#include "config/SettingsMistakes.h"
#include "support/RecordingLog.h"
#include "support/SettingsFolder.h"
#include "support/SettingsReference.h"

namespace native
{
	inline constexpr std::string_view kDefaultName = "quiet-lobby-kit.toml";
	inline constexpr std::string_view kCustomName = "quiet-lobby-kit_custom.toml";
	// The longest warning a key cut at its display length can give, with room.
	inline constexpr std::size_t kLongestWarning = 512;

	/// \brief What the files hold; nullopt for a file that is not there. The
	/// texts must be what the files hold byte for byte.
	struct SettingsTexts
	{
		std::optional<std::string_view> defaults;
		std::optional<std::string_view> custom;
	};

	/// \brief A text with every C0 and C1 control, DEL and the line and paragraph
	/// separators written as TOML escapes: the form a load error's description
	/// takes in the log, where a raw CR would end the line.
	[[nodiscard]] inline std::string EscapeControls(std::string_view text)
	{
		std::string out;
		for (std::size_t i = 0; i < text.size(); ++i) {
			const auto c = static_cast<unsigned char>(text[i]);
			const std::string_view rest = text.substr(i);
			if (c == '\b' || c == '\t' || c == '\n' || c == '\f' || c == '\r') {
				out += '\\';
				out += "btnfr"[std::string_view("\b\t\n\f\r").find(static_cast<char>(c))];
			} else if (c < 0x20 || c == 0x7F) {
				out += fmt::format("\\u{:04X}", c);
			} else if (rest.size() >= 2 && c == 0xC2 && static_cast<unsigned char>(rest[1]) >= 0x80 &&
			           static_cast<unsigned char>(rest[1]) <= 0x9F) {
				out += fmt::format("\\u{:04X}", static_cast<unsigned char>(rest[1]));
				++i;
			} else if (rest.starts_with("\xE2\x80\xA8") || rest.starts_with("\xE2\x80\xA9")) {
				out += rest[2] == '\xA8' ? "\\u2028" : "\\u2029";
				i += 2;
			} else {
				out += static_cast<char>(c);
			}
		}
		return out;
	}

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

		// The reason names where the library stopped, except for a file with a UTF-16
		// byte order mark, which is named as such, and a file that is not there.
		const auto describe = [](const toml::parse_result& outcome, const std::optional<std::string_view>& text) {
			if (!text) {
				return std::string("File could not be opened for reading");
			}
			const auto mark = text->substr(0, 2);
			if (mark == "\xFF\xFE" || mark == "\xFE\xFF") {
				return std::string("the file is saved as UTF-16; save it as UTF-8");
			}
			const auto& error = outcome.error();
			const auto& at = error.source().begin;
			const auto description = EscapeControls(error.description());
			return at.line > 0 && at.column > 0 ? fmt::format("{} (line {}, column {})", description, at.line, at.column)
			                                    : description;
		};
		std::vector<std::string> expected;
		if (!defaults) {
			expected.push_back(fmt::format("failed to load default config: {}", describe(defaults, texts.defaults)));
		}
		if (!custom && texts.custom) {
			expected.push_back(fmt::format("failed to load custom config: {}", describe(custom, texts.custom)));
		}
		// After the load errors, the warnings: one per likely mistake in each file
		// that loaded, default file first, bounded per file, each naming its file.
		std::vector<std::string_view> warnedFiles;
		for (const auto& [outcome, name] : { std::pair{ &defaults, kDefaultName }, std::pair{ &custom, kCustomName } }) {
			const auto mistakes = CountMistakes(*outcome);
			const auto lines = mistakes > kMistakesListedPerFile ? kMistakesListedPerFile + 1 : mistakes;
			warnedFiles.insert(warnedFiles.end(), lines, name);
		}
		const auto describeLog = [&] {
			std::string logged;
			for (const auto& line : sink.lines) {
				logged += fmt::format(" \"{}\"", line.text);
			}
			return logged;
		};
		if (sink.lines.size() != expected.size() + warnedFiles.size()) {
			return fmt::format("{} log lines ({}), {} errors and {} warnings expected", sink.lines.size(), describeLog(),
				expected.size(), warnedFiles.size());
		}
		for (std::size_t i = 0; i < expected.size(); ++i) {
			if (sink.lines[i].level != spdlog::level::err) {
				return "a load failure logged below error level";
			}
			if (sink.lines[i].text != expected[i]) {
				return fmt::format("logged \"{}\", expected \"{}\"", sink.lines[i].text, expected[i]);
			}
		}
		for (std::size_t i = 0; i < warnedFiles.size(); ++i) {
			const auto& line = sink.lines[expected.size() + i];
			if (line.level != spdlog::level::warn) {
				return fmt::format("\"{}\" logged at another level than warning", line.text);
			}
			if (!line.text.starts_with(fmt::format("{}: ", warnedFiles[i]))) {
				return fmt::format("\"{}\" does not start with the name of {}", line.text, warnedFiles[i]);
			}
			// A key is shown escaped: nothing in it may break or forge a log line.
			if (line.text.size() > kLongestWarning) {
				return fmt::format("a warning of {} bytes", line.text.size());
			}
			for (std::size_t at = 0; at < line.text.size(); ++at) {
				const auto c = static_cast<unsigned char>(line.text[at]);
				const auto next = at + 1 < line.text.size() ? static_cast<unsigned char>(line.text[at + 1]) : 0u;
				if (c < 0x20 || c == 0x7F || (c == 0xC2 && next >= 0x80 && next <= 0x9F)) {
					return fmt::format("a control character at byte {} of a warning:{}", at, describeLog());
				}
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

			// The reason the log gives for the switch names the file the rule took it from.
			const auto name = key.substr(key.rfind('.') + 1);
			const auto file = found.source == Source::custom ? kCustomName : kDefaultName;
			const auto reason = SwitchReason(config, key);
			if (!found.node) {
				if (reason != fmt::format("{} is set in neither file", name)) {
					return fmt::format("{}: reason \"{}\" for a switch neither file has", key, reason);
				}
			} else if (const auto* value = found.node->as_boolean()) {
				if (reason != fmt::format("{} = {} in {}", name, value->get(), file)) {
					return fmt::format("{}: reason \"{}\" for {} in {}", key, reason, value->get(), file);
				}
			} else if (!reason.starts_with(fmt::format("{} in {} is ", name, file)) || !reason.ends_with(", not true or false")) {
				return fmt::format("{}: reason \"{}\" for a value that is not a boolean in {}", key, reason, file);
			}
		}
		return {};
	}
}
