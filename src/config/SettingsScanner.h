#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <toml++/toml.h>

/// The most levels a key of a settings file may be nested, in the table the TOML
/// library builds from it: each part of a dotted key or a table header, each
/// inline table or list a value opens, and the table of a [[list]] header count
/// one; a header's part that names a list of tables made by a [[list]] header
/// counts two, the list and its last table, which the library takes it for. The
/// plugin reads two levels; the library recurses once per level of the table it
/// builds, so a file nested thousands of levels deep would overflow the game's stack.
inline constexpr std::size_t kDeepestSettingsLevel = 64;

/// The most keys and tables a settings file may name: each part of a key (at the
/// top, below a header or in an inline table) and of a table header counts one. The plugin
/// reads six switches; the TOML library searches lists of the tables made so far
/// for each part it reads, so its time grows with the square of their number: a
/// 1 MiB file of dotted keys held the game's start for half a minute, and this
/// many parts take a few milliseconds.
inline constexpr std::size_t kMostSettingsNames = 4096;

/// What a settings file must not pass.
enum class SettingsBound
{
	nesting,  // a key, table header or value nested deeper than kDeepestSettingsLevel
	names,    // more than kMostSettingsNames keys and tables named
};

struct PassedSettingsBound
{
	SettingsBound bound;
	toml::source_position at;  // where the text first passes it
};

/// One line's key, key and value, or header, as TOML reads it, where a line at
/// the top of the file starts one (not inside a list or an inline table).
struct ScannedLine
{
	enum class Kind
	{
		keyValue,
		header,
		listHeader,
		stray,  // something TOML takes for no key or header where one starts
	};
	Kind kind = Kind::stray;
	std::size_t begin = 0;     // its first byte
	std::size_t keyEnd = 0;    // the byte after the key's or header's last part
	// A key: the byte after the key and its blanks where TOML wants its '=', when
	// something else stands there; nothing when the '=' is there.
	std::optional<std::size_t> instead;
	std::size_t value = 0;  // a key's value: its first byte after the '=' and the blanks
	// The parts as the library names its tables with them (quotes gone, escapes
	// read), a key's below the parts of the header it stands under.
	std::vector<std::string> path;
	std::size_t headerParts = 0;  // a key: how many parts of `path` are its header's
	std::size_t list = 0;         // how many [[list]] headers stand before it
};

/// A string the text opens and never closes: a single-line one by its line's end,
/// a multi-line one by the end of the file.
struct UnclosedString
{
	std::size_t begin;      // the byte of its first quote
	std::string_view open;  // its opening quotes
};

/// The settings file's text read once as TOML reads it: strings of every kind,
/// comments, keys (quoted, escaped, dotted) and headers. Anything after a fault is
/// read loosely, as the library never builds it.
struct SettingsScan
{
	std::optional<PassedSettingsBound> passed;  // the first bound the text passes
	std::size_t deepest = 0;                    // the deepest level, up to there
	std::optional<UnclosedString> unclosed;     // the first string never closed
	std::vector<ScannedLine> lines;             // only when asked for, in file order
};

/// \brief The text scanned, with the lines' keys and headers when `withLines`;
/// without them it allocates only for the names of headers once a [[list]]
/// header is written, which the bound on names bounds. Safe on any bytes: no
/// recursion, and it stops at the first bound passed.
[[nodiscard]] SettingsScan ScanSettings(std::string_view text, bool withLines);

/// \brief The first bound the text passes and the place where it does; nullopt
/// when it passes none.
[[nodiscard]] std::optional<PassedSettingsBound> FindPassedBound(std::string_view text);
