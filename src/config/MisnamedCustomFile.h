#pragma once

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

/// \brief Whether a UTF-8 file name is plainly the custom settings file's given
/// another way: an ending Windows hides added (".toml.txt"), ".txt" for ".toml",
/// the number a browser gives a second download ("quiet-lobby-kit_custom (1).toml"),
/// the separators written otherwise ("quiet-lobby-kit-custom.toml"), a dash a text
/// tool puts for "-" (U+2010 to U+2014, U+2212), letters in another case. The
/// custom file's own name in any case is not: Windows opens the file by it.
[[nodiscard]] bool IsMisnamedCustomFile(std::string_view name, std::string_view customName) noexcept;

/// The most entries of the settings folder looked at, so that a folder of any
/// size costs start-up a bounded time. The system passes over names without the
/// custom file's letters before they count.
inline constexpr std::size_t kMostEntriesLooked = 1000;

/// \brief One warning for each file in `folder` that IsMisnamedCustomFile finds,
/// in name order, with the name to give it, among the first kMostEntriesLooked
/// entries with the custom file's letters in them. Lists the folder once; a
/// folder that cannot be listed gives no line.
[[nodiscard]] std::vector<std::string> DescribeMisnamedCustomFiles(const std::filesystem::path& folder, std::string_view customName);
