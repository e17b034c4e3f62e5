#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "config/FolderFiles.h"

/// \brief The warning for a UTF-8 file name that is plainly the custom settings
/// file's given another way, with the name to give it: an ending Windows hides
/// added (".toml.txt"), ".txt" for ".toml", the number a browser gives a second
/// download ("quiet-lobby-kit_custom (1).toml"), the separators written otherwise
/// ("quiet-lobby-kit-custom.toml"), a dash a text tool puts for "-" (U+2010 to
/// U+2014, U+2212), letters in another case. Nothing for any other name, the
/// custom file's own in any case among them: Windows opens the file by it.
/// `customState` is what stands at the custom file's own name.
[[nodiscard]] std::optional<std::string> DescribeMisnamedCustomFile(std::string_view name, std::string_view customName, FileState customState);

/// The most entries of the settings folder looked at, so that a folder of any
/// size costs start-up a bounded time. The system passes over names without the
/// custom file's letters before they count.
inline constexpr std::size_t kMostEntriesLooked = 1000;

/// \brief DescribeMisnamedCustomFile's warning for each file in `folder` it finds,
/// in name order, among the first kMostEntriesLooked entries with the custom
/// file's letters in them. Lists the folder once; a folder that cannot be listed
/// gives no line. Whether the custom file itself is there is `customState`, asked
/// of its own name, not of the listing.
[[nodiscard]] std::vector<std::string> DescribeMisnamedCustomFiles(const std::filesystem::path& folder, std::string_view customName,
	FileState customState);
