#pragma once

// Loads the two settings files with the plugin's Config and holds what it logged
// and every switch it reads to the rule: used by the fuzzer and the unit tests.

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <iterator>
#include <optional>
#include <type_traits>
#include <utility>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>
#include <pthread.h>

#include "SFSE/Log.h"
#include "config/Config.h"
#include "config/SettingsLoad.h"
#include "config/SettingsScanner.h"
#include "config/SettingsMistakes.h"
#include "TestSupport.h"
#include "support/SettingsFolder.h"
#include "support/SettingsReference.h"

namespace native
{
	inline constexpr std::string_view kDefaultName = "quiet-lobby-kit.toml";
	inline constexpr std::string_view kCustomName = "quiet-lobby-kit_custom.toml";
	// The longest message of a log line, whose whole line then stays within 512 bytes.
	inline constexpr std::size_t kLongestWarning = 478;

	/// \brief What the files hold; nullopt for a file that is not there. The
	/// texts must be what the files hold byte for byte.
	struct SettingsTexts
	{
		std::optional<std::string_view> defaults;
		std::optional<std::string_view> custom;
	};

	/// \brief A text with every C0 and C1 control, DEL, the line and paragraph
	/// separators and the format characters (Unicode's category Cf) written as
	/// TOML escapes: the form a load error's description takes in the log, where a
	/// raw CR would end the line and a right-to-left mark turn it around.
	[[nodiscard]] inline std::string EscapeControls(std::string_view text)
	{
		// Unicode 15.1's Cf, from its character database.
		static constexpr std::uint32_t kFormat[][2] = { { 0x00AD, 0x00AD }, { 0x0600, 0x0605 }, { 0x061C, 0x061C }, { 0x06DD, 0x06DD },
			{ 0x070F, 0x070F }, { 0x0890, 0x0891 }, { 0x08E2, 0x08E2 }, { 0x180E, 0x180E }, { 0x200B, 0x200F }, { 0x202A, 0x202E },
			{ 0x2060, 0x2064 }, { 0x2066, 0x206F }, { 0xFEFF, 0xFEFF }, { 0xFFF9, 0xFFFB }, { 0x110BD, 0x110BD }, { 0x110CD, 0x110CD },
			{ 0x13430, 0x1343F }, { 0x1BCA0, 0x1BCA3 }, { 0x1D173, 0x1D17A }, { 0xE0001, 0xE0001 }, { 0xE0020, 0xE007F } };
		std::string out;
		std::size_t i = 0;
		while (i < text.size()) {
			const auto c = static_cast<unsigned char>(text[i]);
			if (c == '\b' || c == '\t' || c == '\n' || c == '\f' || c == '\r') {
				out += '\\';
				out += "btnfr"[std::string_view("\b\t\n\f\r").find(static_cast<char>(c))];
				++i;
				continue;
			}
			if (c < 0x20 || c == 0x7F) {
				out += fmt::format("\\u{:04X}", c);
				++i;
				continue;
			}
			// Well-formed UTF-8 only; any other byte is kept as it is.
			const std::size_t size = c >= 0xF0 && c <= 0xF4 ? 4 : c >= 0xE0 ? 3 : c >= 0xC2 && c < 0xE0 ? 2 : 1;
			std::uint32_t point = size == 1 ? c : c & (0xFF >> (size + 1));
			bool formed = size == 1 || i + size <= text.size();
			for (std::size_t k = 1; formed && k < size; ++k) {
				const auto next = static_cast<unsigned char>(text[i + k]);
				formed = (next & 0xC0) == 0x80;
				point = point << 6 | (next & 0x3F);
			}
			formed = formed && !(size == 3 && point < 0x800) && !(size == 4 && (point < 0x10000 || point > 0x10FFFF)) &&
			         !(point >= 0xD800 && point <= 0xDFFF);
			if (!formed || size == 1) {
				out += static_cast<char>(c);
				++i;
				continue;
			}
			const bool hidden = (point >= 0x80 && point <= 0x9F) || point == 0x2028 || point == 0x2029 ||
			                    std::any_of(std::begin(kFormat), std::end(kFormat), [&](const auto& r) { return point >= r[0] && point <= r[1]; });
			if (hidden) {
				out += point > 0xFFFF ? fmt::format("\\U{:08X}", point) : fmt::format("\\u{:04X}", point);
			} else {
				out.append(text.substr(i, size));
			}
			i += size;
		}
		return out;
	}

	/// \brief The levels of the deepest node below a table: 1 for a key at its top.
	/// Walked without recursion, as the library's own walk would overflow here.
	[[nodiscard]] inline std::size_t TreeDepth(const toml::table& root)
	{
		std::vector<std::pair<const toml::node*, std::size_t>> pending{ { &root, 0 } };
		std::size_t deepest = 0;
		while (!pending.empty()) {
			const auto [node, depth] = pending.back();
			pending.pop_back();
			deepest = std::max(deepest, depth);
			if (const auto* table = node->as_table()) {
				for (const auto& entry : *table) {
					pending.emplace_back(&entry.second, depth + 1);
				}
			} else if (const auto* array = node->as_array()) {
				for (const auto& element : *array) {
					pending.emplace_back(&element, depth + 1);
				}
			}
		}
		return deepest;
	}

	/// The stack the plugin's loading runs on here. The game's main thread has
	/// 1 MiB for all it runs, and a file some thousands of levels deep overflowed
	/// it inside the TOML library. The sanitizers make the library's frames several
	/// times larger: a quarter of that overflows at about 1500 levels of a dotted key
	/// or 250 nested lists, yet holds the deepest file the plugin reads (64 nested
	/// inline tables take some 150 KiB here).
	inline constexpr std::size_t kLoadingStack = std::size_t{ 256 } << 10;
	/// The stack the reference reading runs on, enough for any file the tests or the
	/// fuzzer make.
	inline constexpr std::size_t kReferenceStack = std::size_t{ 512 } << 20;

	/// \brief Runs work on a thread of its own with that much stack, and waits for it.
	template <class Work>
	void OnStack(std::size_t size, Work&& work)
	{
		pthread_attr_t attributes;
		pthread_attr_init(&attributes);
		if (pthread_attr_setstacksize(&attributes, size) != 0) {
			std::abort();
		}
		pthread_t thread;
		const auto run = [](void* argument) -> void* {
			(*static_cast<std::remove_reference_t<Work>*>(argument))();
			return nullptr;
		};
		if (pthread_create(&thread, &attributes, run, &work) != 0) {
			std::abort();
		}
		pthread_join(thread, nullptr);
		pthread_attr_destroy(&attributes);
	}

	// What a log line leaves for the reason after "failed to load custom config: " and the file's name.
	[[nodiscard]] inline std::size_t LongestReason(std::string_view which)
	{
		return SFSE::log::kLongestMessage -
		       fmt::format("failed to load {} config: {}: ", which, which == "default" ? kDefaultName : kCustomName).size();
	}

	inline constexpr std::string_view kUtf16Reason = "the file is saved as UTF-16; save it as UTF-8";
	inline constexpr std::string_view kUtf32Reason = "the file is saved as UTF-32; save it as UTF-8";
	inline constexpr std::string_view kTooDeepReason = "keys nested deeper than 64 levels (line ";
	inline constexpr std::string_view kTooManyNamesReason =
		"the file names more than 4096 keys and tables, far more than settings take (line ";

	/// \brief Whether the reason the plugin gave for a file, or that it gave none,
	/// fits the file: empty when it does.
	[[nodiscard]] inline std::string JudgeLoad(std::string_view which, const std::optional<std::string_view>& text,
		const toml::parse_result& outcome, const std::optional<std::string>& reason)
	{
		const auto expect = [&](std::string_view wanted) -> std::string {
			if (reason == wanted) {
				return {};
			}
			return fmt::format("{} file: logged {}, expected \"{}\"", which, reason ? "\"" + *reason + "\"" : "nothing", wanted);
		};
		if (!text) {
			return which == "default" ? expect("File could not be opened for reading")
			                          : (reason ? fmt::format("an absent custom file logged \"{}\"", *reason) : "");
		}
		if (text->size() > kLargestSettingsFile) {
			return expect(fmt::format("the file is larger than {} KiB ({} bytes), far more than settings take; keep only the settings in it", kLargestSettingsFile / 1024,
				kLargestSettingsFile));
		}
		const auto unmarked = text->starts_with("\xEF\xBB\xBF") ? text->substr(3) : *text;
		if (unmarked.starts_with(std::string_view("\xFF\xFE\0\0", 4)) || unmarked.starts_with(std::string_view("\0\0\xFE\xFF", 4))) {
			return expect(kUtf32Reason);
		}
		if (unmarked.starts_with("\xFF\xFE") || unmarked.starts_with("\xFE\xFF")) {
			return expect(kUtf16Reason);
		}
		// A refusal for nesting or for the count of names names a line of the file.
		const auto refusedAtALine = [&](std::string_view prefix) {
			if (!reason || !reason->starts_with(prefix)) {
				return false;
			}
			const auto line = std::strtoull(reason->c_str() + prefix.size(), nullptr, 10);
			return line >= 1 && line <= 1 + static_cast<std::size_t>(std::count(text->begin(), text->end(), '\n'));
		};
		const auto tooDeep = [&] { return refusedAtALine(kTooDeepReason); };
		// Each name starts a line or follows a '.', '[', '{' or ',', so a file with
		// fewer of those cannot name too many.
		const auto tooManyNames = [&] {
			const auto starts = std::count_if(text->begin(), text->end(), [](char c) {
				return c == '\n' || c == '.' || c == '[' || c == '{' || c == ',';
			});
			return refusedAtALine(kTooManyNamesReason) && static_cast<std::size_t>(starts) + 1 > kMostSettingsNames;
		};
		if (!outcome) {
			const auto& error = outcome.error();
			const auto& at = error.source().begin;
			const auto description = EscapeControls(error.description());
			const auto library = at.line > 0 && at.column > 0 ? fmt::format("{} (line {}, column {})", description, at.line, at.column)
			                                                  : description;
			// Before the library, the plugin may name what it sees first: UTF-16 or
			// UTF-32 by the zero bytes beside ASCII characters, of which a settings file
			// has some whatever its first letter and a UTF-8 file none; keys nested too
			// deep, or too many names.
			const bool wide = (reason == kUtf16Reason || reason == kUtf32Reason) && std::count(unmarked.begin(), unmarked.end(), '\0') >= 2;
			if (wide || tooDeep() || tooManyNames()) {
				return {};
			}
			// What the file holds where the library stopped, or where a string it
			// never closes opens before that, is said in plain words: at the library's
			// line or an earlier one, and only past what the library read as UTF-8.
			const auto plainWords = [&] {
				constexpr std::string_view kEndings[] = { "a switch takes true or false, in lower case without quotes", "with every switch under it",
					"with every key under it", "starts no comment here: write '#' for a comment", "write '=' between a key and its value",
					"retype the key", "write it once, with the value you mean", "close it with the same three quotes",
					"close it with the same quote on that line" };
				if (!reason || !error.description().starts_with("Error while parsing ")) {
					return false;
				}
				const auto place = reason->rfind(" (line ");
				if (place == std::string::npos ||
					std::none_of(std::begin(kEndings), std::end(kEndings), [&](std::string_view e) { return reason->substr(0, place).ends_with(e); })) {
					return false;
				}
				const auto line = std::strtoull(reason->c_str() + place + 7, nullptr, 10);
				return line >= 1 && line <= at.line;
			};
			if (plainWords()) {
				return {};
			}
			// A description too long for a log line is cut before its place, and says so.
			if (library.size() > LongestReason(which) && reason && reason->size() <= LongestReason(which)) {
				const auto place = at.line > 0 ? fmt::format(" (line {}, column {})", at.line, at.column) : std::string();
				const auto cut = reason->rfind("..." + place);
				if (cut != std::string::npos && cut + 3 + place.size() == reason->size() && library.starts_with(reason->substr(0, cut))) {
					return {};
				}
			}
			return expect(library);
		}
		const auto depth = TreeDepth(outcome.table());
		if (!reason) {
			if (depth > kDeepestSettingsLevel) {
				return fmt::format("{} file: loaded a table {} levels deep", which, depth);
			}
			return {};
		}
		if ((tooDeep() && depth > kDeepestSettingsLevel) || tooManyNames()) {
			return {};
		}
		return fmt::format("{} file: refused a file {} levels deep that the library reads: \"{}\"", which, depth, *reason);
	}

	/// \brief Empty when Config's log and all six switches follow the rule. The
	/// plugin loads the files on a thread with kLoadingStack, as deep recursion in
	/// it would overflow the game's stack. Writes the files first unless they are
	/// already in place.
	[[nodiscard]] inline std::string CheckSettings(const SettingsFolder& folder, test_support::RecordedLog& log,
		const SettingsTexts& texts, bool write = true);

	/// \brief CheckSettings' comparison, once the reference has read the texts.
	[[nodiscard]] inline std::string CompareSettings(test_support::RecordedLog& log, const SettingsTexts& texts,
		const toml::parse_result& defaultsRead, const toml::parse_result& customRead)
	{
		log.clear();
		Config config;
		config.Load();

		// The load errors come first, default file first.
		std::size_t errors = 0;
		const auto reasonFor = [&](std::string_view which) -> std::optional<std::string> {
			const auto prefix = fmt::format("failed to load {} config: ", which);
			if (errors < log.records().size() && log.records()[errors].text.starts_with(prefix)) {
				auto reason = log.records()[errors++].text.substr(prefix.size());
				// Each names its file, but for a default file that is not there.
				const auto named = fmt::format("{}: ", which == "default" ? kDefaultName : kCustomName);
				return reason.starts_with(named) ? reason.substr(named.size()) : reason;
			}
			return std::nullopt;
		};
		const auto defaultReason = reasonFor("default");
		const auto customReason = reasonFor("custom");
		for (const auto& difference : { JudgeLoad("default", texts.defaults, defaultsRead, defaultReason),
			     JudgeLoad("custom", texts.custom, customRead, customReason) }) {
			if (!difference.empty()) {
				return difference;
			}
		}
		for (std::size_t i = 0; i < errors; ++i) {
			if (log.records()[i].level != spdlog::level::err) {
				return "a load failure logged below error level";
			}
		}
		// Once the loads are judged right, a file's table counts for the switches when
		// it is there, the library read it and the plugin refused nothing.
		static const toml::parse_result kNotRead;
		const auto counted = [](const std::optional<std::string_view>& text, const toml::parse_result& read,
			const std::optional<std::string>& reason) -> const toml::parse_result& { return text && read && !reason ? read : kNotRead; };
		const toml::parse_result& defaults = counted(texts.defaults, defaultsRead, defaultReason);
		const toml::parse_result& custom = counted(texts.custom, customRead, customReason);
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
			for (const auto& line : log.records()) {
				logged += fmt::format(" \"{}\"", line.text);
			}
			return logged;
		};
		// A custom file read that sets nothing is said so, after the load errors.
		const std::size_t notes = custom && custom.table().empty() ? 1 : 0;
		if (log.records().size() != errors + notes + warnedFiles.size()) {
			return fmt::format("{} log lines ({}), {} errors, {} notes and {} warnings expected", log.records().size(), describeLog(),
				errors, notes, warnedFiles.size());
		}
		if (notes > 0 && (log.records()[errors].level != spdlog::level::info ||
							 log.records()[errors].text != fmt::format("{} is read but sets nothing: it is empty or holds only comments", kCustomName))) {
			return fmt::format("no note for an empty custom file:{}", describeLog());
		}
		for (std::size_t i = 0; i < warnedFiles.size(); ++i) {
			const auto& line = log.records()[errors + notes + i];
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
			if (EscapeControls(line.text) != line.text) {
				return fmt::format("a control or format character in a warning:{}", describeLog());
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

	inline std::string CheckSettings(const SettingsFolder& folder, test_support::RecordedLog& log, const SettingsTexts& texts, bool write)
	{
		if (write) {
			folder.Put(kDefaultFile, texts.defaults ? &*texts.defaults : nullptr);
			folder.Put(kCustomFile, texts.custom ? &*texts.custom : nullptr);
		}
		std::string difference;
		// The reference's tables are built and destroyed on a stack they cannot
		// overflow; the plugin's on one they can.
		OnStack(kReferenceStack, [&] {
			toml::parse_result defaults;
			toml::parse_result custom;
			if (texts.defaults) {
				defaults = toml::parse(*texts.defaults, std::string_view(kDefaultFile));
			}
			if (texts.custom) {
				custom = toml::parse(*texts.custom, std::string_view(kCustomFile));
			}
			OnStack(kLoadingStack, [&] { difference = CompareSettings(log, texts, defaults, custom); });
		});
		return difference;
	}
}
