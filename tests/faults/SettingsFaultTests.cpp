// Settings files as players leave them: missing, unreadable, binary, saved in
// another encoding, huge. A file that does not load costs one error line with
// the TOML library's description and nothing else: the plugin reads the other
// file, takes the fallbacks for the rest, and does its job.

#include <filesystem>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <toml++/toml.h>

#include <windows.h>

#include "FaultRuns.h"

namespace
{
	namespace fs = std::filesystem;

	constexpr const char* kDefaultName = "quiet-lobby-kit.toml";
	constexpr const char* kCustomName = "quiet-lobby-kit_custom.toml";

	std::string Binary(std::size_t size, std::uint64_t seed)
	{
		std::mt19937_64 random(seed);
		std::string bytes(size, '\0');
		for (auto& byte : bytes) {
			byte = static_cast<char>(random());
		}
		return bytes;
	}

	// 50 MB of comment lines, as a file grown by a tool gone wrong, then a key.
	std::string Huge(std::string_view last)
	{
		const std::string line = "# " + std::string(60, '-') + "\n";
		std::string text;
		text.reserve((50u << 20) + 64);
		while (text.size() < (50u << 20)) {
			text += line;
		}
		return text + std::string(last);
	}

	std::string Utf16WithMark(std::string_view ascii)
	{
		std::string bytes = "\xFF\xFE";
		for (const char c : ascii) {
			bytes.push_back(c);
			bytes.push_back('\0');
		}
		return bytes;
	}

	// A settings file that another program holds open without sharing, made in the
	// run's folder before the run; the driver cannot remove it and leaves it there.
	class LockedFile
	{
	public:
		LockedFile(const fs::path& path, std::string_view content)
		{
			standin::WriteFile(path, content);
			_handle = ::CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
		}
		~LockedFile()
		{
			if (_handle != INVALID_HANDLE_VALUE) {
				::CloseHandle(_handle);
			}
		}
		LockedFile(const LockedFile&) = delete;
		LockedFile& operator=(const LockedFile&) = delete;
		[[nodiscard]] bool Held() const noexcept { return _handle != INVALID_HANDLE_VALUE; }

	private:
		HANDLE _handle = INVALID_HANDLE_VALUE;
	};

	enum class Failing
	{
		none,
		defaults,
		custom,
		both,
	};

	struct Case
	{
		const char* what;
		std::optional<std::string> defaults;
		std::optional<std::string> custom;
		std::vector<std::pair<std::string, std::string>> files;
		const char* locked = nullptr;  // file name held open without sharing
		Failing failing = Failing::none;
		faults::Kept kept;
	};

	// What the plugin must have logged: the library's own description of the
	// failure, as this process gets it for the same file in the same state.
	std::vector<std::string> ExpectedErrors(const fs::path& folder, Failing failing)
	{
		const auto describe = [&](const char* which, const char* name) {
			const auto result = toml::parse_file((folder / "data/sfse/plugins" / name).string());
			return fmt::format("failed to load {} config: {}", which, result ? std::string_view("(it loads here)") : result.error().description());
		};
		std::vector<std::string> lines;
		if (failing == Failing::defaults || failing == Failing::both) {
			lines.push_back(describe("default", kDefaultName));
		}
		if (failing == Failing::custom || failing == Failing::both) {
			lines.push_back(describe("custom", kCustomName));
		}
		return lines;
	}
}

TEST(SettingsFaults, AFileThatDoesNotLoadIsLoggedAndTheOtherStillCounts)
{
	const std::string motd = "[MainMenu.UI]\nMotd = true\n";
	const std::string delay = "MainMenu.UI.Delay = true\n";
	const std::vector<Case> cases = {
		{ "a default file that is a folder", std::nullopt, motd, { { "data/sfse/plugins/quiet-lobby-kit.toml/inside", "" } }, nullptr,
			Failing::defaults, { .motd = true } },
		{ "a custom file that is a folder", delay, std::nullopt, { { "data/sfse/plugins/quiet-lobby-kit_custom.toml/inside", "" } }, nullptr,
			Failing::custom, { .delay = true } },
		{ "a default file another program holds open", std::nullopt, motd, {}, kDefaultName, Failing::defaults, { .motd = true } },
		{ "a custom file another program holds open", delay, std::nullopt, {}, kCustomName, Failing::custom, { .delay = true } },
		{ "a binary default file", Binary(4096, 1), "MainMenu.UI.Intro = true\n", {}, nullptr, Failing::defaults, { .intro = true } },
		{ "a binary custom file", "[MainMenu.UI]\nBethLogo = true\n", Binary(4096, 2), {}, nullptr, Failing::custom, { .bethesdaLogo = true } },
		{ "both files binary", Binary(300, 3), Binary(300, 4), {}, nullptr, Failing::both, {} },
		{ "a letter beyond ASCII after a key", "D\xC3\xA9lai = true\n[MainMenu.UI]\nDelay = true\n", std::nullopt, {}, nullptr,
			Failing::defaults, {} },
		{ "a NUL byte in the custom file", motd, std::string("MainMenu.UI.Delay = true\n\0", 26), {}, nullptr, Failing::custom, { .motd = true } },
		{ "a custom file saved as UTF-16", motd, Utf16WithMark("MainMenu.UI.GameLogo = true\r\n"), {}, nullptr, Failing::custom, { .motd = true } },
		{ "a default file with a UTF-8 mark and CR LF", "\xEF\xBB\xBF[MainMenu.UI]\r\nGameLogo = true\r\n", std::nullopt, {}, nullptr,
			Failing::none, { .gameLogo = true } },
		{ "a 50 MB default file with its key at the end", Huge("[MainMenu.UI]\nDelay = true\n"), std::nullopt, {}, nullptr,
			Failing::none, { .delay = true } },
		{ "a 50 MB binary custom file", motd, Binary(50u << 20, 5), {}, nullptr, Failing::custom, { .motd = true } },
	};
	for (const auto& c : cases) {
		SCOPED_TRACE(c.what);
		const std::string folder = fmt::format("SettingsFaults-{}", &c - cases.data());
		std::optional<LockedFile> locked;
		if (c.locked) {
			locked.emplace(standin::RunsFolder() / folder / "data/sfse/plugins" / c.locked, "MainMenu.Enable = false\n");
			ASSERT_TRUE(locked->Held());
		}
		const auto run = standin::Run({ .defaultSettings = c.defaults, .customSettings = c.custom, .files = c.files, .readLog = true, .folder = folder });
		EXPECT_EQ(faults::ErrorLines(run), ExpectedErrors(run.folder, c.failing)) << run.logText;
		faults::ExpectKept(run, c.kept);
	}
}

TEST(SettingsFaults, WithoutEitherFileEverySwitchTakesItsFallback)
{
	const auto run = standin::Run({ .readLog = true });
	EXPECT_EQ(faults::ErrorLines(run), std::vector<std::string>{ "failed to load default config: File could not be opened for reading" });
	faults::ExpectWorked(run);
}
