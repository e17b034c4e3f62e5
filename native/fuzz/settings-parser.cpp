// One settings file's text through the plugin's reading of it (the bounds, then
// the TOML library) with the library's assertions live: an input that breaks
// one of the library's assumptions stops the run here, where the shipped DLL,
// which compiles them out, would go on past it. Free of the settings fuzzer's
// files and checks, so it runs some fifty times faster and, with the grammar's
// tokens as its dictionary, reaches each of the library's readers in minutes.
//
// Input: the file's bytes.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "config/SettingsLoad.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
	const auto result = ParseSettings(std::string_view(reinterpret_cast<const char*>(data), size), "quiet-lobby-kit_custom.toml");
	if (!result) {
		static_cast<void>(DescribeLoadFailure(result.error()));
	}
	return 0;
}
