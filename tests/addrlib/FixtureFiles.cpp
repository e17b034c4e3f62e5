// The fixture helpers that need no Windows, so that the reader's tests build for
// Linux too; the temporary folders, which do, are in Fixtures.cpp.
#include "Fixtures.h"

#include <fstream>
#include <stdexcept>
#include <system_error>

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

	std::filesystem::path real_file()
	{
		const std::filesystem::path path = std::filesystem::path(QLK_SHARED_DATA) / "versionlib-1-7-36-0.bin";
		std::error_code error;
		return std::filesystem::is_regular_file(path, error) ? path : std::filesystem::path{};
	}
}
