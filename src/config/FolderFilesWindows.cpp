#include "config/FolderFiles.h"

#include <windows.h>

#include "SFSE/WindowsHandles.h"

std::optional<ListedFiles> ListFiles(const std::filesystem::path& folder, std::string_view pattern, std::size_t most,
	const std::function<bool(ListedName)>& keep)
{
	// The pattern goes to the file system: it passes over the other names in its
	// own index, where asking for each name in turn would cost a call per file
	// (under Wine a look at each file besides). Only the base information: short
	// names are not wanted.
	const std::wstring wildcard = (folder / std::filesystem::path(pattern)).native();
	WIN32_FIND_DATAW data;
	const SFSE::unique_find_handle find(::FindFirstFileExW(wildcard.c_str(), FindExInfoBasic, &data, FindExSearchNameMatch, nullptr, FIND_FIRST_EX_LARGE_FETCH));
	if (!find) {
		// No name matches: an empty folder for this look, not a failure.
		return ::GetLastError() == ERROR_FILE_NOT_FOUND ? std::make_optional(ListedFiles{}) : std::nullopt;
	}
	ListedFiles files;
	for (std::size_t looked = 0;; ++looked) {
		if (looked == most) {
			files.stopped = true;
			break;
		}
		const ListedName name(data.cFileName);
		if ((data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0 && keep(name)) {
			files.names.emplace_back(name);
		}
		if (!::FindNextFileW(find.get(), &data)) {
			break;
		}
	}
	return files;
}
