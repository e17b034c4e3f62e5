#pragma once

#include <cstddef>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

/// A name as the system lists it: UTF-16 on Windows, bytes elsewhere.
using ListedName = std::basic_string_view<std::filesystem::path::value_type>;

struct ListedFiles
{
	std::vector<std::filesystem::path::string_type> names;
	bool stopped = false;  // the folder has entries past the most looked at
};

/// \brief The names of the files (folders left out) among the first `most`
/// entries of `folder` that `keep` takes. `pattern`, a wildcard of letters and
/// "*" that matches letters in any case, lets the system pass over other names
/// before they are counted or given to `keep`; a system that cannot do so gives
/// every name to `keep`. Nothing when the folder cannot be listed.
[[nodiscard]] std::optional<ListedFiles> ListFiles(const std::filesystem::path& folder, std::string_view pattern, std::size_t most,
	const std::function<bool(ListedName)>& keep);

/// What stands at a path, as opening it for reading finds it.
enum class FileState
{
	file,        // a file that opens for reading
	missing,     // nothing, or a folder on the way missing
	folder,      // a folder of that name
	heldOpen,    // a file another program holds open and lets no one read
	unreadable,  // a file that does not open for another reason
};

/// \brief What stands at `path`, asked of the system for that name alone,
/// however many other entries its folder holds.
[[nodiscard]] FileState StateOf(const std::filesystem::path& path);
