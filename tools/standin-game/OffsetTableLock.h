#pragma once

#include <string>

#include <windows.h>

namespace standin
{
	/// \brief The file whose first byte stand-in runs lock around the plugin's shared
	/// offset table: shared by runs with the stand-in's own address library, alone by
	/// a run with any other file, and by a test that plants a table itself. Both
	/// sides must lock the same byte of the same file, so they open it here.
	/// INVALID_HANDLE_VALUE when it cannot be opened.
	[[nodiscard]] inline HANDLE OpenOffsetTableLockFile() noexcept
	{
		wchar_t temp[MAX_PATH + 1]{};
		const DWORD length = ::GetTempPathW(MAX_PATH, temp);
		const std::wstring path = std::wstring(temp, length) + L"quiet-lobby-kit-standin-offsets.lock";
		return ::CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
			nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
	}
}
