#include "REL/ID/Stream.h"

#include <string>
#include <system_error>

#include <windows.h>

namespace REL::database
{
	namespace
	{
		[[noreturn]] void throw_last_error(const char* what)
		{
			throw std::system_error(static_cast<int>(::GetLastError()), std::system_category(), what);
		}
	}

	bool istream_t::open(std::wstring_view fileName, std::ios_base::openmode mode)
	{
		// Only reading is supported; the mode is what the caller asks for, and binary
		// is the only way bytes are read here anyway.
		if (!(mode & std::ios_base::in)) {
			return false;
		}
		const std::wstring path(fileName);
		_file.reset(::CreateFileW(path.c_str(), GENERIC_READ,
			FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
			OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
		if (!_file) {
			return false;
		}

		LARGE_INTEGER size{};
		if (!::GetFileSizeEx(_file.get(), &size)) {
			throw_last_error("address library file size");
		}
		if (size.QuadPart == 0) {
			// An empty file cannot be mapped; its empty cursor ends the header read.
			return true;
		}
		if (static_cast<unsigned long long>(size.QuadPart) > SIZE_MAX) {
			throw std::system_error(std::make_error_code(std::errc::file_too_large), "address library file size");
		}

		// The mapping is asked for exactly the size read: a file that has shrunk since
		// cannot give a read-only mapping that long, and one that has grown is read
		// only as far as mapped. Mapped, the file can no longer be cut below it.
		_mapping.reset(::CreateFileMappingW(_file.get(), nullptr, PAGE_READONLY,
			static_cast<DWORD>(static_cast<unsigned long long>(size.QuadPart) >> 32), static_cast<DWORD>(size.QuadPart), nullptr));
		if (!_mapping) {
			throw_last_error("address library file mapping");
		}
		_view.reset(::MapViewOfFile(_mapping.get(), FILE_MAP_READ, 0, 0, 0));
		if (!_view) {
			throw_last_error("address library file view");
		}
		_input = reader({ static_cast<const std::uint8_t*>(_view.get()), static_cast<std::size_t>(size.QuadPart) });
		return true;
	}

	void istream_t::close() noexcept
	{
		_input = reader{};
		_view.reset();
		_mapping.reset();
		_file.reset();
	}
}
