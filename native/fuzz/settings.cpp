// The two settings files are the player's own hand edits and downloads: any
// bytes at all must load or be refused with a log line, never crash or hang the
// game, and every switch must follow the lookup rule whatever the files hold.
//
// Input: one flag byte (bit 0: the default file exists, bit 1: the custom file
// exists), then the default file's bytes, a NUL, and the custom file's bytes.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string_view>

#include "support/SettingsCheck.h"

namespace
{
	native::SettingsFolder* folder = nullptr;
	std::shared_ptr<native::RecordingSink> sink;
}

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
	folder = new native::SettingsFolder();
	std::atexit([] { delete folder; });
	sink = native::RecordLog();
	return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
	if (size == 0) {
		return -1;
	}
	const std::string_view rest(reinterpret_cast<const char*>(data + 1), size - 1);
	const auto split = rest.find('\0');
	native::SettingsTexts texts;
	if (data[0] & 1) {
		texts.defaults = rest.substr(0, split);
	}
	if (data[0] & 2) {
		texts.custom = split == std::string_view::npos ? std::string_view{} : rest.substr(split + 1);
	}
	if (const auto difference = native::CheckSettings(*folder, *sink, texts); !difference.empty()) {
		std::fprintf(stderr, "settings rule broken: %s\n", difference.c_str());
		std::abort();
	}
	return 0;
}
