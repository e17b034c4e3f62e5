// The listing the native build uses in place of the Windows one: every name goes
// to the filter, which the pattern only narrows.
#include "config/FolderFiles.h"

#include <fstream>
#include <system_error>

std::optional<ListedFiles> ListFiles(const std::filesystem::path& folder, std::string_view, std::size_t most,
	const std::function<bool(ListedName)>& keep)
{
	ListedFiles files;
	std::error_code error;
	std::size_t looked = 0;
	std::filesystem::directory_iterator entry(folder, error);
	for (const std::filesystem::directory_iterator end; !error && entry != end; entry.increment(error), ++looked) {
		if (looked == most) {
			files.stopped = true;
			break;
		}
		const auto name = entry->path().filename().native();
		// Names first: a folder's type costs a look of its own.
		std::error_code typeError;
		if (keep(name) && !entry->is_directory(typeError)) {
			files.names.push_back(name);
		}
	}
	if (error) {
		return std::nullopt;
	}
	return files;
}

FileState StateOf(const std::filesystem::path& path)
{
	std::error_code error;
	const auto status = std::filesystem::status(path, error);
	if (status.type() == std::filesystem::file_type::not_found) {
		return FileState::missing;
	}
	if (error) {
		return FileState::unreadable;
	}
	if (status.type() == std::filesystem::file_type::directory) {
		return FileState::folder;
	}
	return std::ifstream(path, std::ios::binary).is_open() ? FileState::file : FileState::unreadable;
}
