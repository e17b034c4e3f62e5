#include <cstring>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "CleanupChecks.h"
#include "REL/ID/KnownOffsets.h"
#include "ReleaseVersion.h"
#include "StandinDriver.h"

// The plugin as each SFSE release judges it, through the built DLL in the stand-in
// run as that release and the one game version it runs: loaded, and then doing its
// whole job on the game's real functions, or refused with the host's exact reason
// and the game left alone.

namespace
{
	// The release's version as the host reads it from the record: packed, shown in
	// hex in sfse.txt and in decimal after "v" in its box.
	constexpr std::uint32_t kPackedVersion =
		QLK_VERSION_MAJOR << 24 | QLK_VERSION_MINOR << 16 | QLK_VERSION_PATCH << 4 | QLK_VERSION_BUILD;
	const std::string kRecordVersions = fmt::format("{:08X}", kPackedVersion);

	constexpr const char* kLoaded = "loaded correctly";
	constexpr const char* kIncompatible = "disabled, incompatible with current version of the game";
	constexpr const char* kNoLibrary = "disabled, address library needs to be updated";

	struct Outcome
	{
		std::string release;
		std::string game;
		std::string result;  // the host's sfse.txt result
		std::string record = "00000001 quiet-lobby-kit " + kRecordVersions;  // as the host's line shows it
	};

	// Runs a few at a time: each is a game start of its own, in a folder of its own.
	std::vector<standin::RunResult> RunAll(const std::vector<standin::RunOptions>& requests)
	{
		std::vector<standin::RunResult> results(requests.size());
		constexpr std::size_t kAtOnce = 4;
		for (std::size_t first = 0; first < requests.size(); first += kAtOnce) {
			std::vector<std::thread> threads;
			for (std::size_t i = first; i < requests.size() && i < first + kAtOnce; ++i) {
				threads.emplace_back([&, i] { results[i] = standin::Run(requests[i]); });
			}
			for (auto& thread : threads) {
				thread.join();
			}
		}
		return results;
	}

	std::string FolderName(std::string_view test, std::size_t row)
	{
		return std::string(test) + "-" + std::to_string(row);
	}

	std::string SfseLine(const Outcome& outcome)
	{
		return "sfse: plugin quiet-lobby-kit.dll (" + outcome.record + ") " + outcome.result;
	}

	// Loaded: the listener and the menu callback did their whole job through the
	// game's own functions, none of the traps behind the address library's other
	// identifiers (or, on the new generation, behind all of them) was touched.
	void ExpectWholeJob(const standin::RunResult& run)
	{
		EXPECT_TRUE(run.Has("plugin: load-returned true")) << run.Describe();
		EXPECT_TRUE(cleanup::RanCleanly(run)) << run.Describe();
		cleanup::ExpectSettings(run, cleanup::all_edited);
		cleanup::ExpectClipsRemoved(run, cleanup::both_logos);
	}

	// Refused: the host never started the plugin, so the game is as it was built.
	void ExpectGameLeftAlone(const standin::RunResult& run)
	{
		EXPECT_FALSE(run.Has("plugin: load-call record=host")) << run.Describe();
		EXPECT_EQ(run.Count("host: register"), 0u) << run.Describe();
		EXPECT_TRUE(run.Completed()) << run.Describe();
		cleanup::ExpectSettings(run, cleanup::all_kept);
		cleanup::ExpectNoMovieCalls(run);
	}

	void ExpectOutcome(const standin::RunResult& run, const Outcome& expected)
	{
		EXPECT_EQ(run.exitCode, 0u) << run.Describe();
		EXPECT_TRUE(run.Has("standin: start version=" + expected.game + ".0")) << run.Describe();
		EXPECT_TRUE(run.Has(SfseLine(expected))) << run.Describe();
		if (expected.result == kLoaded) {
			EXPECT_EQ(run.Count("sfse-box:"), 0u) << run.Describe();
			ExpectWholeJob(run);
			return;
		}
		EXPECT_TRUE(standin::HasLinesInOrder(run, {
			"sfse-box: caption=\"SFSE Plugin Loader (" + expected.release + ")\"",
			"sfse-box: plugin=\"quiet-lobby-kit.dll v" + std::to_string(kPackedVersion) + ": " + expected.result + "\"",
		}));
		EXPECT_EQ(run.Has("sfse-box: address-library-page offered"), expected.result == kNoLibrary) << run.Describe();
		ExpectGameLeftAlone(run);
	}

	// A copy of the built DLL whose exported record is changed, as another build of
	// the plugin with other flags would be.
	std::filesystem::path PatchedPlugin(const std::string& name, const std::function<void(std::uint8_t* record)>& patch)
	{
		auto bytes = standin::ReadFile(standin::PluginDll());
		if (!bytes) {
			ADD_FAILURE() << "the built DLL cannot be read";
			return {};
		}
		// record version 1, the plugin's packed version, then the name.
		std::string head("\x01\0\0\0", 4);
		head.append(reinterpret_cast<const char*>(&kPackedVersion), 4);
		head += "quiet-lobby-kit";
		const auto at = bytes->find(head);
		if (at == std::string::npos || bytes->find(head, at + 1) != std::string::npos) {
			ADD_FAILURE() << "the DLL holds the record's start not exactly once";
			return {};
		}
		patch(reinterpret_cast<std::uint8_t*>(bytes->data() + at));
		// Under its own name: the host's lines name the file.
		const auto path = standin::RunsFolder() / "patched-plugins" / name / "quiet-lobby-kit.dll";
		std::filesystem::create_directories(path.parent_path());
		standin::WriteFile(path, *bytes);
		return path;
	}

	void Put32(std::uint8_t* record, std::size_t offset, std::uint32_t value)
	{
		std::memcpy(record + offset, &value, sizeof(value));
	}
}

// Every host release with the game it runs: the release judges the record,
// writes its sfse.txt line and, where it loads the plugin, the
// plugin edits the settings and removes both clips, through the stand-in's own
// address library of that version up to 1.14.74 and through the known offsets on
// the new generation (whose library leads every one of the plugin's identifiers
// to a trap).
TEST(HostRelease, EachReleaseLoadsThePluginOnItsGameOrGivesItsReason)
{
	const Outcome cases[] = {
		{ "0.1.0", "1.7.23", kIncompatible },
		{ "0.1.1", "1.7.29", kIncompatible },
		{ "0.1.2", "1.7.29", kIncompatible },
		{ "0.1.3", "1.7.33", kLoaded },
		{ "0.1.4", "1.7.36", kLoaded },
		{ "0.1.5", "1.7.36", kLoaded },
		{ "0.1.6", "1.8.86", kLoaded },
		{ "0.2.0", "1.8.86", kLoaded },
		{ "0.2.1", "1.8.88", kLoaded },
		{ "0.2.2", "1.9.51", kLoaded },
		{ "0.2.3", "1.9.67", kLoaded },
		{ "0.2.4", "1.9.71", kLoaded },
		{ "0.2.5", "1.10.31", kLoaded },
		{ "0.2.6", "1.10.32", kLoaded },
		{ "0.2.7", "1.11.36", kLoaded },
		{ "0.2.8", "1.12.30", kLoaded },
		{ "0.2.9", "1.12.32", kLoaded },
		{ "0.2.10", "1.12.36", kLoaded },
		{ "0.2.11", "1.13.61", kLoaded },
		{ "0.2.12", "1.13.61", kLoaded },
		{ "0.2.13", "1.14.70", kLoaded },
		{ "0.2.14", "1.14.70", kLoaded },
		{ "0.2.15", "1.14.70", kLoaded },
		{ "0.2.16", "1.14.74", kLoaded },
		{ "0.2.17", "1.15.216", kLoaded },
		{ "0.2.18", "1.15.222", kLoaded },
		{ "0.2.19", "1.16.236", kLoaded },
		{ "0.2.20", "1.16.242", kLoaded },
		{ "0.2.21", "1.16.244", kLoaded },
	};
	std::vector<standin::RunOptions> requests;
	for (std::size_t i = 0; i < std::size(cases); ++i) {
		requests.push_back({ .args = { "--host-release", cases[i].release, "--steam" }, .folder = FolderName("HostRelease.Each", i) });
	}
	const auto runs = RunAll(requests);
	for (std::size_t i = 0; i < std::size(cases); ++i) {
		SCOPED_TRACE(testing::Message() << "host " << cases[i].release << " on game " << cases[i].game);
		ExpectOutcome(runs[i], cases[i]);
	}
}

// The record decides, not the plugin: builds of it with other flags, another list
// or other fields, and a game folder without the address library file. A record
// that lacks the layout of the running release is refused, on either side of
// each change of layout and of address library generation.
TEST(HostRelease, RecordAndAddressLibraryFileDecideAsEachReleaseReads)
{
	struct Case
	{
		const char* name;
		std::function<void(std::uint8_t*)> patch;  // none: the build as it is
		std::vector<std::string> args;
		Outcome expected;
	};
	const auto put = [](std::size_t at, std::uint32_t value) { return [=](std::uint8_t* r) { Put32(r, at, value); }; };
	const auto structures = [&](std::uint32_t flags) { return put(0x20C, flags); };
	// The record as it was before: the layout the game shipped with, no game named.
	const auto shippedOnly = [](std::uint8_t* r) {
		Put32(r, 0x20C, 2);
		Put32(r, 0x210, 0);
		Put32(r, 0x214, 0);
	};
	// A game newer than the newest row, as its next update would be.
	const auto newest = REL::newest_known_game();
	const auto unknownNewer = fmt::format("{}.{}.{}", newest.major(), newest.minor(), newest.patch() + 6);
	const Case cases[] = {
		{ "shipped-layout-only", shippedOnly, {}, { "0.1.5", "1.7.36", kLoaded } },
		{ "shipped-layout-only", shippedOnly, {}, { "0.1.6", "1.8.86", kLoaded } },
		{ "shipped-layout-only", shippedOnly, {}, { "0.2.0", "1.8.86", kIncompatible } },
		{ "shipped-layout-only", shippedOnly, {}, { "0.2.13", "1.14.70", kIncompatible } },
		{ "shipped-layout-only", shippedOnly, {}, { "0.2.18", "1.15.222", kIncompatible } },
		{ "without-1.8.86-layout", structures(0x2 | 0x8), {}, { "0.1.6", "1.8.86", kLoaded } },
		{ "without-1.8.86-layout", structures(0x2 | 0x8), {}, { "0.2.0", "1.8.86", kIncompatible } },
		{ "without-1.8.86-layout", structures(0x2 | 0x8), {}, { "0.2.13", "1.14.70", kLoaded } },
		{ "without-1.14.70-layout", structures(0x2 | 0x4), {}, { "0.2.12", "1.13.61", kLoaded } },
		{ "without-1.14.70-layout", structures(0x2 | 0x4), {}, { "0.2.13", "1.14.70", kIncompatible } },
		{ "without-shipped-layout", structures(0x4 | 0x8), {}, { "0.1.3", "1.7.33", kIncompatible } },
		// The new generation loads it through the list alone.
		{ "no-layouts", structures(0), {}, { "0.2.17", "1.15.216", kLoaded } },
		{ "no-layouts", structures(0), {}, { "0.2.21", "1.16.244", kLoaded } },
		{ "list-without-1.15.222", put(0x214, 0), {}, { "0.2.17", "1.15.216", kLoaded } },
		{ "list-without-1.15.222", put(0x214, 0), {}, { "0.2.18", "1.15.222", kIncompatible } },
		{ "list-without-1.16.244", put(0x220, 0), {}, { "0.2.20", "1.16.242", kLoaded } },
		{ "list-without-1.16.244", put(0x220, 0), {}, { "0.2.21", "1.16.244", kIncompatible } },
		// A game newer than every one the record names.
		{ "as-built", {}, { "--game-version", unknownNewer }, { "0.2.21", unknownNewer, kIncompatible } },
		{ "as-built", {}, { "--game-version", "1.17.0" }, { "0.2.21", "1.17.0", kIncompatible } },
		// The list is read up to its first zero.
		{ "list-behind-a-zero", put(0x210, 0), {}, { "0.2.18", "1.15.222", kIncompatible } },
		// A breaking change marked in the last reserved word sends every record to the list.
		{ "breaking-change-word", put(0x258, 1), {}, { "0.2.0", "1.8.86", kIncompatible } },
		{ "breaking-change-word", put(0x258, 1), {}, { "0.2.18", "1.15.222", kLoaded } },
		{ "needs-host-0.2.14", put(0x250, 0x000200E0), {}, { "0.2.13", "1.14.70", "disabled, requires newer script extender" } },
		{ "needs-host-0.2.14", put(0x250, 0x000200E0), {}, { "0.2.14", "1.14.70", kLoaded } },
		{ "record-version-0", put(0x000, 0), {}, { "0.2.13", "1.14.70", "disabled, bad version data", "00000000 quiet-lobby-kit " + kRecordVersions } },
		{ "no-name", [](std::uint8_t* r) { r[0x008] = 0; }, {}, { "0.2.13", "1.14.70", "disabled, no name specified", "00000001  " + kRecordVersions } },
		// The host looks for the file whether or not the plugin reads it, from 0.1.3
		// only for a record that passed the flag test, from 0.2.0 for every one.
		{ "as-built", {}, { "--no-addrlib" }, { "0.1.0", "1.7.23", kIncompatible } },
		{ "as-built", {}, { "--no-addrlib" }, { "0.1.5", "1.7.36", kNoLibrary } },
		{ "as-built", {}, { "--no-addrlib" }, { "0.2.13", "1.14.70", kNoLibrary } },
		{ "as-built", {}, { "--no-addrlib" }, { "0.2.18", "1.15.222", kNoLibrary } },
		{ "as-built", {}, { "--no-addrlib" }, { "0.2.19", "1.16.236", kNoLibrary } },
		{ "as-built", {}, { "--no-addrlib" }, { "0.2.21", "1.16.244", kNoLibrary } },
		{ "without-shipped-layout", structures(0x4 | 0x8), { "--no-addrlib" }, { "0.1.5", "1.7.36", kIncompatible } },
		// Only the Steam name counts for the host.
		{ "as-built", {}, { "--addrlib-as", "versionlib-1-14-70-0-1.bin" }, { "0.2.13", "1.14.70", kNoLibrary } },
	};
	std::vector<standin::RunOptions> requests;
	for (std::size_t i = 0; i < std::size(cases); ++i) {
		const auto& c = cases[i];
		standin::RunOptions request{ .args = { "--host-release", c.expected.release, "--steam" }, .folder = FolderName("HostRelease.Record", i) };
		request.args.insert(request.args.end(), c.args.begin(), c.args.end());
		if (c.patch) {
			request.plugin = PatchedPlugin(std::to_string(i) + "-" + c.name, c.patch).string();
		}
		requests.push_back(request);
	}
	const auto runs = RunAll(requests);
	for (std::size_t i = 0; i < std::size(cases); ++i) {
		const auto& c = cases[i];
		SCOPED_TRACE(testing::Message() << c.name << " on host " << c.expected.release << " (row " << i << ")");
		ExpectOutcome(runs[i], c.expected);
	}
}

// A new-generation game this build has no offsets for, under a host that loads
// the plugin all the same: the plugin says so in its log and to the host, touches
// nothing in the game and shows no box. It never reads that game's address library,
// which the stand-in fills with traps. A game older than the newest row (a build
// between two releases, a beta) is not told that it needs a newer plugin.
TEST(HostRelease, NewGenerationGameWithoutOffsetsIsRefusedAtStartUp)
{
	constexpr const char* kKnown =
		"this build carries offsets for 1.15.216.0, 1.15.222.0, 1.16.236.0, 1.16.242.0 and 1.16.244.0 only, so it changes nothing "
		"in this game";
	struct Case
	{
		const char* game;
		const char* head;  // the log line up to the list of games
	};
	const Case cases[] = {
		{ "1.15.216.1", "game version 1.15.216.1 is unknown to quiet-lobby-kit: " },
		{ "1.15.223", "game version 1.15.223.0 is unknown to quiet-lobby-kit: " },
		{ "1.16.240", "game version 1.16.240.0 is unknown to quiet-lobby-kit: " },
		{ "1.16.244.1", "game version 1.16.244.1 needs a newer build of quiet-lobby-kit: " },
		{ "1.16.245", "game version 1.16.245.0 needs a newer build of quiet-lobby-kit: " },
		{ "1.17.0", "game version 1.17.0.0 needs a newer build of quiet-lobby-kit: " },
	};
	for (const auto& c : cases) {
		SCOPED_TRACE(c.game);
		const auto run = standin::Run({ .args = { "--game-version", c.game, "--steam" }, .readLog = true });
		EXPECT_EQ(run.exitCode, 0u) << run.Describe();
		EXPECT_TRUE(run.Has("plugin: load-returned false")) << run.Describe();
		EXPECT_FALSE(run.Box()) << run.Describe();
		EXPECT_EQ(run.Count("host: register"), 0u) << run.Describe();
		EXPECT_EQ(run.Count("host: add-menu-callback"), 0u) << run.Describe();
		EXPECT_EQ(run.Count("game: trap-called"), 0u) << run.Describe();
		cleanup::ExpectSettings(run, cleanup::all_kept);
		cleanup::ExpectNoMovieCalls(run);
		ASSERT_TRUE(run.log) << run.Describe();
		ASSERT_EQ(run.log->size(), 2u) << run.logText;
		EXPECT_EQ(run.LogCount('E', std::string(c.head) + kKnown), 1u) << run.logText;
	}
}

// The host writes its line to its own log file, and refuses the Microsoft Store
// copy of the game before anything else.
TEST(HostRelease, HostLogsToSfseTxtAndRefusesTheStoreCopy)
{
	const auto sfseTxt = standin::PluginLogPath().parent_path() / "sfse.txt";
	std::filesystem::remove(sfseTxt);
	const auto loaded = standin::Run({ .args = { "--host-release", "0.2.18", "--steam", "--no-messages", "--no-menus" } });
	EXPECT_EQ(loaded.exitCode, 0u) << loaded.Describe();
	EXPECT_EQ(standin::ReadFile(sfseTxt), "plugin quiet-lobby-kit.dll (00000001 quiet-lobby-kit " + kRecordVersions + ") loaded correctly\r\n");

	const auto store = standin::Run({ .args = { "--host-release", "0.2.18" } });
	EXPECT_EQ(store.exitCode, 6u) << store.Describe();
	EXPECT_TRUE(store.Has(R"(sfse-loader: refused "The Windows Store (gamepass) version of Starfield is not supported.")")) << store.Describe();
	EXPECT_EQ(store.Count("plugin:"), 0u) << store.Describe();
}

// The game's own failure inside a movie function passes to the game's handler
// unchanged, with the fetched clip given back, whether the function was reached
// through the address library or through the known offsets.
TEST(HostRelease, GameFaultPassesAlikeOnBothGenerations)
{
	struct Case
	{
		const char* release;
		const char* raise;
		const char* code;
	};
	const Case cases[] = {
		{ "0.2.16", "msvc", "0xe06d7363" },
		{ "0.2.18", "msvc", "0xe06d7363" },
		{ "0.2.16", "access", "0xc0000005" },
		{ "0.2.18", "access", "0xc0000005" },
	};
	std::vector<standin::RunOptions> requests;
	for (std::size_t i = 0; i < std::size(cases); ++i) {
		requests.push_back({ .args = { "--host-release", cases[i].release, "--steam", "--throw-in", "readmember", "--raise",
								 cases[i].raise, "--menu-catch", "seh" },
			.folder = FolderName("HostRelease.GameFault", i) });
	}
	const auto runs = RunAll(requests);
	for (std::size_t i = 0; i < std::size(cases); ++i) {
		const auto& run = runs[i];
		SCOPED_TRACE(testing::Message() << "host " << cases[i].release << ", " << cases[i].raise);
		EXPECT_EQ(run.exitCode, 0u) << run.Describe();
		EXPECT_TRUE(run.Has(std::string("host: menu-caught index=1 callback=1 code=") + cases[i].code + " record=original"))
			<< run.Describe();
		EXPECT_TRUE(run.Has(R"(report: release child="BethesdaLogo_mc" fetched=1 fetched-managed=1 released=1)")) << run.Describe();
		EXPECT_EQ(run.Count("game: trap-called"), 0u) << run.Describe();
	}
}
