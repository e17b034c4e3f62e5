// The depth the plugin's bounds count in a settings file against the depth of
// the table the TOML library builds from it: a count lower than the library's
// lets a file past the bound, deeper than the game's stack holds; one higher
// refuses a file the library reads at a depth the plugin allows. Any text the
// library reads whole must count as deep as its table is; one the bound stops
// must be deeper than the bound in the library's table too.
//
// Input: the file's bytes.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "config/SettingsScanner.h"
#include "support/SettingsCheck.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
	const std::string_view text(reinterpret_cast<const char*>(data), size);
	const auto passed = FindPassedBound(text);
	const auto counted = ScanSettings(text, false).deepest;
	bool read = false;
	std::size_t built = 0;
	// The library's table is built and destroyed on a stack that the deepest text
	// here cannot overflow.
	native::OnStack(native::kReferenceStack, [&] {
		const auto result = toml::parse(text);
		if (result) {
			read = true;
			built = native::TreeDepth(result.table());
		}
	});
	if (!read) {
		return 0;
	}
	const bool agrees = !passed                                  ? built == counted
	                    : passed->bound == SettingsBound::nesting ? built > kDeepestSettingsLevel
	                                                              : built >= counted;
	if (!agrees) {
		std::fprintf(stderr, "depth counted %zu, %s, but the library built a table %zu levels deep\n", counted,
			!passed ? "no bound passed" : passed->bound == SettingsBound::nesting ? "the nesting bound passed" : "the names bound passed",
			built);
		std::abort();
	}
	return 0;
}
