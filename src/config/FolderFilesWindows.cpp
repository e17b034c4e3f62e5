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

FileState StateOf(const std::filesystem::path& path)
{
	const DWORD attributes = ::GetFileAttributesW(path.c_str());
	if (attributes == INVALID_FILE_ATTRIBUTES) {
		const DWORD error = ::GetLastError();
		return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND ? FileState::missing : FileState::unreadable;
	}
	if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
		return FileState::folder;
	}
	// As the settings are read: for reading, sharing every access, so that only a
	// program that shares none (an editor or a sync tool that locks the file) keeps it.
	const SFSE::unique_file_handle file(::CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
		nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
	if (file) {
		return FileState::file;
	}
	const DWORD error = ::GetLastError();
	return error == ERROR_SHARING_VIOLATION || error == ERROR_LOCK_VIOLATION ? FileState::heldOpen : FileState::unreadable;
}
