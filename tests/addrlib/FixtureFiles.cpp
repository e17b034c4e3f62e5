// The fixture helpers that need no Windows, so that the reader's tests build for
// Linux too; the temporary folders, which do, are in Fixtures.cpp.
#include "Fixtures.h"

#include "TestSupport.h"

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
		const auto path = test_support::PathFromUtf8(QLK_SHARED_DATA) / "versionlib-1-7-36-0.bin";
		std::error_code error;
		return std::filesystem::is_regular_file(path, error) ? path : std::filesystem::path{};
	}

	bool real_file_is_there()
	{
		const auto set = [](const char* name, std::string_view value) {
			const char* text = std::getenv(name);
			return text && text == value;
		};
		return set("CI", "true") || set("QLK_PUBLISHED_LIBRARY_THERE", "1");
	}
}
