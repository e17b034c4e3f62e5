#include "Fixtures.h"

#include <atomic>
#include <fstream>
#include <functional>
#include <string>
#include <stdexcept>

#include <windows.h>

namespace fixture
{
	void write(const std::filesystem::path& path, std::span<const std::uint8_t> bytes)
	{
		std::filesystem::create_directories(path.parent_path());
		std::ofstream out(path, std::ios::binary | std::ios::trunc);
		out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
		if (!out) {
			throw std::runtime_error("cannot write fixture " + path.string());
		}
	}

	TempDir::TempDir()
	{
		static std::atomic<unsigned> serial{ 0 };
		_path = std::filesystem::temp_directory_path() /
		        ("qlk-addrlib-" + std::to_string(::GetCurrentProcessId()) + "-" + std::to_string(serial++));
		std::filesystem::remove_all(_path);
		std::filesystem::create_directories(_path);
	}

	TempDir::TempDir(std::string_view name)
	{
		// Named after the test program too, so that two build trees testing at once
		// keep apart.
		wchar_t exe[MAX_PATH]{};
		::GetModuleFileNameW(nullptr, exe, MAX_PATH);
		_path = std::filesystem::temp_directory_path() /
		        ("qlk-addrlib-" + std::string(name) + "-" + std::to_string(std::hash<std::wstring_view>{}(exe)));
		std::filesystem::create_directories(_path);
	}

	TempDir::~TempDir()
	{
		std::error_code ignored;
		std::filesystem::remove_all(_path, ignored);
	}

	std::filesystem::path real_file()
	{
		const std::filesystem::path path = std::filesystem::path(QLK_SHARED_DATA) / "versionlib-1-7-36-0.bin";
		std::error_code error;
		return std::filesystem::is_regular_file(path, error) ? path : std::filesystem::path{};
	}
}
