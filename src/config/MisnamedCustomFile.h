#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

/// \brief Whether a file name is plainly the custom settings file's given another
/// way: an ending Windows hides added (".toml.txt"), ".txt" for ".toml", the
/// separators written otherwise ("quiet-lobby-kit-custom.toml"), letters in
/// another case. The custom file's own name in any case is not: Windows opens
/// the file by it.
[[nodiscard]] bool IsMisnamedCustomFile(std::string_view name, std::string_view customName) noexcept;

/// \brief One warning for each file in `folder` that IsMisnamedCustomFile finds,
/// in name order, with the name to give it. Lists the folder once; a folder that
/// cannot be listed gives no line.
[[nodiscard]] std::vector<std::string> DescribeMisnamedCustomFiles(const std::filesystem::path& folder, std::string_view customName);
