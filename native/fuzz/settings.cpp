// The two settings files are the player's own hand edits and downloads: any
// bytes at all must load or be refused with a log line, never crash or hang the
// game, and every switch must follow the lookup rule whatever the files hold.
//
// Input: one flag byte (bit 0: the default file exists, bit 1: the custom file
// exists), then the default file's bytes, a NUL, and the custom file's bytes.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <random>
#include <string_view>
#include <vector>

#include "support/SettingsCheck.h"

extern "C" std::size_t LLVMFuzzerMutate(std::uint8_t* data, std::size_t size, std::size_t maxSize);

namespace
{
	native::SettingsFolder* folder = nullptr;
	test_support::RecordedLog* recorded = nullptr;
}

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
	folder = new native::SettingsFolder();
	std::atexit([] { delete folder; });
	recorded = new test_support::RecordedLog(spdlog::level::info);
	return 0;
}

// Nesting comes from repetition ("a.", "[", "{ a = "), which byte mutations build
// up one step at a time, with nothing in the coverage to reward each step; so now
// and then a short piece of the input is repeated in place, up to a thousand times.
extern "C" std::size_t LLVMFuzzerCustomMutator(std::uint8_t* data, std::size_t size, std::size_t maxSize, unsigned seed)
{
	std::minstd_rand random(seed);
	if (size < 2 || random() % 8 != 0) {
		return LLVMFuzzerMutate(data, size, maxSize);
	}
	const std::size_t start = 1 + random() % (size - 1);
	const std::size_t length = 1 + random() % std::min<std::size_t>(8, size - start);
	const std::size_t times = 1 + random() % 1000;
	std::vector<std::uint8_t> out(data, data + start);
	for (std::size_t i = 0; i < times && out.size() + length <= maxSize; ++i) {
		out.insert(out.end(), data + start, data + start + length);
	}
	out.insert(out.end(), data + start, data + size);
	out.resize(std::min(out.size(), maxSize));
	std::copy(out.begin(), out.end(), data);
	return out.size();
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
	if (const auto difference = native::CheckSettings(*folder, *recorded, texts); !difference.empty()) {
		std::fprintf(stderr, "settings rule broken: %s\n", difference.c_str());
		std::abort();
	}
	return 0;
}
