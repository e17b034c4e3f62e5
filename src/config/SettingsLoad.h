#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include <toml++/toml.h>

/// The largest settings file read. The shipped one holds under 2 KB and a
/// player's own a few lines. A file this large that passes the bounds of
/// SettingsScanner.h is read and parsed in under 10 ms in each of the costliest
/// shapes `make bench` tries (the median of its runs on the development
/// machine): a list of four thousand numbers such as 1e1 costs the most, as the
/// TOML library reads each through a string stream. At 1 MiB, the limit before,
/// such a list took half a second, and a file of dotted keys, whose cost grows
/// with the square of their number, forty seconds. A file grown by a tool gone
/// wrong is refused without being read to its end.
inline constexpr std::size_t kLargestSettingsFile = std::size_t{ 16 } << 10;

/// \brief A settings file's text parsed as the plugin reads it, or why it is not
/// read: larger than kLargestSettingsFile, saved as UTF-16 or UTF-32, nested
/// deeper than kDeepestSettingsLevel, naming more than kMostSettingsNames keys
/// and tables, or the TOML library's own error. `path` is the name the table's
/// nodes carry as their source.
[[nodiscard]] toml::parse_result ParseSettings(std::string_view text, std::string_view path);

/// \brief The file at `path` read and parsed as ParseSettings does; no more than
/// one byte past kLargestSettingsFile is read. A file that cannot be opened gives
/// the TOML library's own "File could not be opened for reading".
[[nodiscard]] toml::parse_result ParseSettingsFile(const std::filesystem::path& path, std::string_view shownPath);

/// The TOML library's own words for a file it cannot open.
inline constexpr std::string_view kCouldNotOpen = "File could not be opened for reading";

/// \brief Why a settings file did not load, for the log: the description, with
/// the line and column it names when it names one; a description longer than
/// `room` bytes with them is cut with "..." before the line and column.
[[nodiscard]] std::string DescribeLoadFailure(const toml::parse_error& error, std::size_t room = std::string::npos);

/// \brief What a log line must not show as it is: C0 and C1 controls, DEL, the
/// line and paragraph separators some viewers break lines at, and the format
/// characters that change or hide the text around them.
[[nodiscard]] bool IsHiddenCharacter(char32_t c) noexcept;

/// \brief Appends text with control characters, the separators some viewers
/// break lines at and the format characters that change or hide the text around
/// them (bidirectional marks, zero-width characters), and the spaces that look
/// like a blank but are none (DoesNotShow), written as TOML escapes;
/// when quoted, the quote and the backslash too.
void AppendEscaped(std::string& out, std::string_view text, bool quoted);

/// \brief Appends text escaped as AppendEscaped does, one letter at a time while
/// what it adds stays within `room` bytes, so that neither a UTF-8 sequence nor an
/// escape is ever split; returns whether all of the text went.
bool AppendEscapedWithin(std::string& out, std::string_view text, bool quoted, std::size_t room);
