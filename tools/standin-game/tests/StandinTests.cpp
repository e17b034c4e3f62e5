#include <algorithm>
#include <chrono>
#include <optional>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <windows.h>
#include <tlhelp32.h>

#include "REL/ID/KnownOffsets.h"
#include "StandinDriver.h"
#include "TestSupport.h"
#include "probe/MiniAddressLibrary.h"

namespace
{
	std::string Probe()
	{
		return standin::ProbeDll().string();
	}

	standin::RunOptions ProbeRun(std::vector<std::string> args, std::string actions = {})
	{
		standin::RunOptions request;
		request.plugin = Probe();
		request.args = std::move(args);
		if (!actions.empty()) {
			request.files.push_back({ "probe.txt", actions });
		}
		return request;
	}

	std::string Join(const std::vector<std::string>& args)
	{
		std::string text;
		for (const auto& arg : args) {
			text += arg + " ";
		}
		return text;
	}

	// A run meant to outlive its deadline: the failure the driver reports for it is
	// held back here and handed to the test to check.
	struct Overdue
	{
		standin::RunResult run;
		std::vector<std::string> failures;
	};

	Overdue RunPastDeadline(const standin::RunOptions& request)
	{
		::testing::TestPartResultArray reported;
		Overdue overdue;
		{
			const ::testing::ScopedFakeTestPartResultReporter holder(::testing::ScopedFakeTestPartResultReporter::INTERCEPT_ONLY_CURRENT_THREAD, &reported);
			overdue.run = standin::Run(request);
		}
		for (int i = 0; i < reported.size(); ++i) {
			overdue.failures.push_back(reported.GetTestPartResult(i).message());
		}
		return overdue;
	}

	// Stand-in games now running that the process with this id started.
	std::vector<DWORD> GamesStartedBy(DWORD parent)
	{
		std::vector<DWORD> games;
		const HANDLE snapshot = ::CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
		if (snapshot == INVALID_HANDLE_VALUE) {
			return games;
		}
		PROCESSENTRY32W entry{};
		entry.dwSize = sizeof(entry);
		for (BOOL more = ::Process32FirstW(snapshot, &entry); more; more = ::Process32NextW(snapshot, &entry)) {
			if (entry.th32ParentProcessID == parent && ::lstrcmpiW(entry.szExeFile, L"standin-game.exe") == 0) {
				games.push_back(entry.th32ProcessID);
			}
		}
		::CloseHandle(snapshot);
		return games;
	}

	// No game that the process started is left running (the system gets a few
	// seconds to end them). A game that is left is ended here, so the suite runs on.
	::testing::AssertionResult NoGameLeftBy(DWORD parent)
	{
		auto left = GamesStartedBy(parent);
		for (int wait = 0; wait < 50 && !left.empty(); ++wait) {
			::Sleep(100);
			left = GamesStartedBy(parent);
		}
		if (left.empty()) {
			return ::testing::AssertionSuccess();
		}
		auto failure = ::testing::AssertionFailure() << "games still running that process " << parent << " started:";
		for (const DWORD id : left) {
			failure << " " << id;
			if (const HANDLE game = ::OpenProcess(PROCESS_TERMINATE, FALSE, id)) {
				::TerminateProcess(game, 1);
				::CloseHandle(game);
			}
		}
		return failure;
	}
}

// The address library the stand-in writes must decode to the addresses of its
// own game, whatever the platform, and must exercise the reader: thousands of
// sorted entries in many entry codes.
TEST(StandinAddressLibrary, DecodesToTheStandinsOwnAddresses)
{
	struct Case
	{
		std::vector<std::string> args;
		const char* file;
	};
	const Case cases[] = {
		{ { "--no-plugin" }, "Data/SFSE/Plugins/versionlib-1-7-36-0-1.bin" },
		{ { "--no-plugin", "--steam" }, "Data/SFSE/Plugins/versionlib-1-7-36-0.bin" },
	};
	for (const auto& c : cases) {
		SCOPED_TRACE(Join(c.args));
		const auto run = standin::Run({ .args = c.args });
		ASSERT_EQ(run.exitCode, 0u) << run.Describe();
		const auto bytes = standin::ReadFile(run.folder / c.file);
		ASSERT_TRUE(bytes) << "no address library at " << c.file;
		const auto library = standin::mini::Decode(std::vector<std::uint8_t>(bytes->begin(), bytes->end()));
		ASSERT_TRUE(library);
		EXPECT_EQ(library->format, 2u);
		EXPECT_EQ(std::vector<std::uint32_t>(library->version, library->version + 4), (std::vector<std::uint32_t>{ 1, 7, 36, 0 }));
		EXPECT_EQ(library->name, "Starfield.exe");
		EXPECT_EQ(library->pointerSize, 8u);
		EXPECT_GE(library->entries.size(), 3000u);

		std::set<int> idCodes;
		std::set<int> offsetCodes;
		int scaled = 0;
		for (std::size_t i = 0; i < library->entries.size(); ++i) {
			const auto& entry = library->entries[i];
			if (i > 0) {
				ASSERT_LT(library->entries[i - 1].id, entry.id) << "entry " << i;
			}
			idCodes.insert(entry.type & 0x0F);
			offsetCodes.insert((entry.type >> 4) & 0x07);
			scaled += (entry.type & 0x80) ? 1 : 0;
		}
		EXPECT_GE(idCodes.size(), 4u);
		EXPECT_GE(offsetCodes.size(), 6u);
		EXPECT_GT(scaled, 100);

		const auto published = run.All("addrlib: id=");
		ASSERT_GE(published.size(), 4u) << run.Describe();
		std::set<std::string> targets;
		for (const auto& line : published) {
			SCOPED_TRACE(line.line);
			const auto offset = library->find(std::stoull(line.Get("id")));
			ASSERT_TRUE(offset);
			EXPECT_EQ(*offset, std::stoull(line.Get("offset"), nullptr, 16));
			targets.insert(line.Get("target"));
		}
		EXPECT_TRUE(targets.contains("settings-store-variable") && targets.contains("ReadMember") &&
		            targets.contains("CallMethod") && targets.contains("ReleaseValue"));
	}
}

// The project's own reader agrees: every published id looks up to the offset
// the stand-in printed.
TEST(StandinAddressLibrary, ProjectReaderFindsThePublishedIds)
{
#ifndef QLK_ADDRLIB_EXE
	GTEST_SKIP() << "the addrlib tool is not part of this build";
#else
	const auto run = standin::Run({ .args = { "--no-plugin" } });
	ASSERT_EQ(run.exitCode, 0u) << run.Describe();
	std::vector<std::string> args{ "lookup", (run.folder / "Data/SFSE/Plugins/versionlib-1-7-36-0-1.bin").make_preferred().string() };
	std::vector<std::string> expected;
	for (const auto& line : run.All("addrlib: id=")) {
		args.push_back(line.Get("id"));
		expected.push_back(line.Get("id") + " " + line.Get("offset"));
	}
	const auto lookup = standin::RunProgram(std::filesystem::path(standin::WindowsPath(QLK_ADDRLIB_EXE)), args);
	EXPECT_EQ(lookup.exitCode, 0u) << lookup.Describe();
	EXPECT_EQ(lookup.lines, expected) << lookup.Describe();
#endif
}

// Where the address library comes from and under which name it lies, and
// whether the run may share the plugin's offset table with others.
TEST(StandinAddressLibrary, SwitchesDecideWhichFileIsInPlace)
{
	const std::string crafted = "crafted library bytes";
	const std::string stale = "a file left from before";
	struct Case
	{
		std::vector<std::string> args;
		bool staleFile;          // a versionlib-1-7-36-0-1.bin is there before the run
		const char* path;        // the file expected afterwards
		const char* content;     // "crafted", "stale", "ours", or null for no file at path
		const char* lock;
	};
	const Case cases[] = {
		{ { "--addrlib", "crafted.bin" }, false, "Data/SFSE/Plugins/versionlib-1-7-36-0-1.bin", "crafted", "exclusive" },
		{ { "--addrlib", "crafted.bin", "--steam" }, false, "Data/SFSE/Plugins/versionlib-1-7-36-0.bin", "crafted", "exclusive" },
		{ { "--keep-addrlib" }, true, "Data/SFSE/Plugins/versionlib-1-7-36-0-1.bin", "stale", "exclusive" },
		{ { "--keep-addrlib" }, false, "Data/SFSE/Plugins/versionlib-1-7-36-0-1.bin", "ours", "shared" },
		{ {}, true, "Data/SFSE/Plugins/versionlib-1-7-36-0-1.bin", "ours", "shared" },
		{ { "--no-addrlib" }, false, "Data/SFSE/Plugins/versionlib-1-7-36-0-1.bin", nullptr, "exclusive" },
		{ { "--addrlib-as", "other.bin" }, false, "Data/SFSE/Plugins/versionlib-1-7-36-0-1.bin", nullptr, "shared" },
		{ { "--addrlib-as", "other.bin" }, false, "Data/SFSE/Plugins/other.bin", "ours", "shared" },
	};
	for (const auto& c : cases) {
		SCOPED_TRACE(Join(c.args) + (c.staleFile ? "(stale file)" : ""));
		auto request = ProbeRun(c.args);
		request.files.push_back({ "crafted.bin", crafted });
		if (c.staleFile) {
			request.files.push_back({ "Data/SFSE/Plugins/versionlib-1-7-36-0-1.bin", stale });
		}
		const auto run = standin::Run(request);
		EXPECT_EQ(run.exitCode, 0u) << run.Describe();
		EXPECT_TRUE(run.Has(std::string("addrlib: offset-table-lock ") + c.lock)) << run.Describe();
		const auto bytes = standin::ReadFile(run.folder / c.path);
		if (!c.content) {
			EXPECT_FALSE(bytes);
		} else if (std::string_view(c.content) == "ours") {
			ASSERT_TRUE(bytes);
			const auto library = standin::mini::Decode(std::vector<std::uint8_t>(bytes->begin(), bytes->end()));
			ASSERT_TRUE(library);
			EXPECT_TRUE(library->find(885862));
		} else {
			EXPECT_EQ(bytes, std::string_view(c.content) == "crafted" ? crafted : stale);
		}
	}
}

// A run waits while someone else holds the offset table alone, and goes on
// once it is free: crafted files and in-process tests never meet another's table.
TEST(StandinAddressLibrary, RunWaitsForTheOffsetTableHeldAlone)
{
	{
		const standin::ExclusiveOffsetTable held;
		auto request = ProbeRun({});
		request.timeoutMilliseconds = 1500;
		const auto blocked = RunPastDeadline(request);
		EXPECT_TRUE(blocked.run.timedOut) << blocked.run.Describe();
		EXPECT_EQ(blocked.failures.size(), 1u);
		EXPECT_EQ(blocked.run.Count("addrlib: offset-table-lock"), 0u) << blocked.run.Describe();
	}
	const auto run = standin::Run(ProbeRun({}));
	EXPECT_FALSE(run.timedOut);
	EXPECT_TRUE(run.Has("addrlib: offset-table-lock shared")) << run.Describe();
	EXPECT_TRUE(run.Completed());
}

// A game that hangs fails its own run at the run's deadline, as a failure that
// names the run and its command line, and nothing of it is left running: the
// rest of the suite runs on.
TEST(StandinDeadline, AHungGameEndsAtTheRunsDeadlineAsANamedFailure)
{
	for (const std::string stage : { "load", "menu" }) {
		SCOPED_TRACE(stage);
		auto request = ProbeRun({ "--hang-at", stage });
		request.folder = "StandinDeadline-hang-at-" + stage;
		request.timeoutMilliseconds = 2000;
		const auto started = std::chrono::steady_clock::now();
		const auto overdue = RunPastDeadline(request);
		// Well below the default deadline of 60 s: the run's own one counted.
		EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(30));

		const auto& run = overdue.run;
		EXPECT_TRUE(run.Has("standin: hang at=" + stage)) << run.Describe();
		EXPECT_TRUE(run.timedOut);
		EXPECT_EQ(run.exitCode, standin::kEndedExitCode);
		EXPECT_NE(run.commandLine.find(" --hang-at " + stage), std::string::npos) << run.commandLine;
		ASSERT_EQ(overdue.failures.size(), 1u) << run.Describe();
		const auto& failure = overdue.failures.front();
		EXPECT_NE(failure.find("run " + request.folder + " did not end within its deadline of 2000 ms"), std::string::npos) << failure;
		EXPECT_NE(failure.find("command line: " + run.commandLine + "\n"), std::string::npos) << failure;
		EXPECT_NE(failure.find("    standin: hang at=" + stage + "\n"), std::string::npos) << failure;
		EXPECT_TRUE(NoGameLeftBy(::GetCurrentProcessId()));
	}
}

// ctest's timeout kills a test program without letting it run any more of its
// code: the game it was running must end with it, or it would spin on and hold
// ctest's output open.
TEST(StandinDeadline, AGameEndsWithTheTestProgramThatRanIt)
{
	std::wstring command = L"\"" + standin::WindowsPath(QLK_KILLED_DRIVER_EXE) + L"\"";
	STARTUPINFOW startup{};
	startup.cb = sizeof(startup);
	PROCESS_INFORMATION driver{};
	ASSERT_TRUE(::CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &driver))
		<< "error " << ::GetLastError();
	::CloseHandle(driver.hThread);
	const DWORD waited = ::WaitForSingleObject(driver.hProcess, 60000);
	if (waited == WAIT_TIMEOUT) {
		::TerminateProcess(driver.hProcess, 1);
	}
	DWORD code = 0;
	::GetExitCodeProcess(driver.hProcess, &code);
	::CloseHandle(driver.hProcess);
	ASSERT_EQ(waited, WAIT_OBJECT_0);
	ASSERT_EQ(code, standin::Started::kKilledExitCode) << "the test program's game never hung";
	EXPECT_TRUE(NoGameLeftBy(driver.dwProcessId));
}

// What the host saw of the plugin's record, and each call the plugin made into
// it, under the host switches.
TEST(StandinHost, ReportsTheRecordAndTheCallsIntoTheHost)
{
	struct Case
	{
		std::vector<std::string> args;
		std::vector<std::string> expected;
		std::vector<std::string> absent;
	};
	const std::vector<std::string> record = {
		"plugin: export SFSEPlugin_Version found",
		"plugin: export SFSEPlugin_Load found",
		"plugin: record-version 1",
		"plugin: version 1.2.345.6 packed=0x01021596",
		R"(plugin: name "standin-probe" padding=zero)",
		R"(plugin: author "Probe" padding=zero)",
		"plugin: address-flags 0x00000002",
		"plugin: structure-flags 0x00000004",
		"plugin: compatible-versions 1.7.36.0",
		"plugin: minimum-host-version 0.1.192.0 packed=0x00010c00",
		"plugin: reserved 0x00000000 0x00000000",
		"plugin: load-call record=host",
		"plugin: load-returned true",
		"standin: done",
	};
	const Case cases[] = {
		{ {}, { "host: plugin-handle -> 7", "host: query id=1 -> messaging version=1", "host: query id=2 -> trampoline version=1",
				  "host: query id=3 -> menu version=1", "host: query id=4 -> null",
				  R"(host: register-listener handle=7 handle-matches=yes sender="SFSE" listener=non-null -> true)",
				  "host: add-menu-callback callback=non-null", "host: message type=0 listeners=1", "host: deliver-message type=0 listener=1",
				  "host: listener-done type=0 listener=1", R"(host: menu index=1 kind=named name="MainMenu" callbacks=1)",
				  "host: menu-done index=1 callback=1" },
			{} },
		{ { "--no-messaging", "--no-menu" }, { "host: query id=1 -> null", "host: query id=3 -> null", "host: message type=0 listeners=0",
												  R"(host: menu index=1 kind=named name="MainMenu" callbacks=0)" },
			{ "host: add-menu-callback callback=non-null" } },
		{ { "--no-trampoline", "--messaging-version", "2", "--menu-version", "0", "--trampoline-version", "9" },
			{ "host: query id=1 -> messaging version=2", "host: query id=2 -> null", "host: query id=3 -> menu version=0" }, {} },
		{ { "--refuse-listener", "--plugin-handle", "0x1234" },
			{ "host: plugin-handle -> 4660", R"(host: register-listener handle=4660 handle-matches=yes sender="SFSE" listener=non-null -> false)",
				"host: message type=0 listeners=0" },
			{} },
		{ { "--message", "5", "--message", "0", "--menu-null", "--menu-name", "Other Menu" },
			{ "host: message type=5 listeners=1", "host: message type=0 listeners=1", "host: menu index=1 kind=null callbacks=1",
				R"(host: menu index=2 kind=named name="Other Menu" callbacks=1)" },
			{ R"(host: menu index=1 kind=named name="MainMenu" callbacks=1)" } },
		{ { "--no-messages", "--no-menus" }, {}, { "host: message type=0 listeners=1", "host: deliver-menu index=1 callback=1" } },
	};
	for (const auto& c : cases) {
		SCOPED_TRACE(Join(c.args));
		const auto run = standin::Run(ProbeRun(c.args));
		EXPECT_EQ(run.exitCode, 0u) << run.Describe();
		EXPECT_TRUE(standin::HasLines(run, record));
		EXPECT_TRUE(standin::HasLines(run, c.expected));
		EXPECT_TRUE(standin::LacksLines(run, c.absent));
		EXPECT_TRUE(standin::LacksPrefixes(run, { "host: unexpected-call" }));
	}
}

TEST(StandinHost, NullLoadRecordReachesThePlugin)
{
	const auto run = standin::Run(ProbeRun({ "--null-load" }));
	EXPECT_TRUE(standin::HasLines(run, { "plugin: load-call record=null", "plugin: load-returned false", "standin: done" }));
	EXPECT_EQ(run.Count("host: query"), 0u);
}

// The plugin's fatal path shows a message box and ends the process: the box is
// caught in the plugin's import table and printed whole, and the exit code is
// the plugin's.
TEST(StandinHost, CapturesTheMessageBoxAndKeepsThePluginsExitCode)
{
	const auto run = standin::Run(ProbeRun({}, "box"));
	EXPECT_EQ(run.exitCode, 1u) << run.Describe();
	EXPECT_TRUE(run.Has("standin: messagebox-capture slots=1")) << run.Describe();
	const auto box = run.Box();
	ASSERT_TRUE(box) << run.Describe();
	EXPECT_EQ(box->first, "standin-probe.dll");
	EXPECT_EQ(box->second, "probe/Probe.cpp(7): first line\nsecond line \xc3\xbc \"quoted\" back\\slash");
	EXPECT_TRUE(run.Has("box: type=0x0 owner=null"));
	EXPECT_FALSE(run.Completed());
}

// The game side through a client that is not the plugin: the probe resolves
// the identifiers from the stand-in's file, edits two settings and removes one
// clip; the report must show exactly that and nothing else.
TEST(StandinGame, ReportShowsWhatAClientChanged)
{
	const auto run = standin::Run(ProbeRun({}, "settings logos"));
	ASSERT_EQ(run.exitCode, 0u) << run.Describe();
	EXPECT_TRUE(standin::HasLines(run, {
		R"(report: setting name="uMainMenuDelayBeforeAllowSkip:General" kind=u before=5000 after=0 bytes-before=0xa5a5a5a500001388 bytes-after=0xa5a5a5a500000000 entry=intact)",
		R"(report: setting name="bPreloadIntroSequence:General" kind=b before=true after=true bytes-before=0x5a5a5a5a5a5a5a01 bytes-after=0x5a5a5a5a5a5a5a01 entry=intact)",
		R"(report: setting name="bEnableMessageOfTheDay:General" kind=b before=true after=true bytes-before=0x5a5a5a5a5a5a5a01 bytes-after=0x5a5a5a5a5a5a5a01 entry=intact)",
		"report: store-list intact",
		R"(game: ReadMember access=root data=root name="BethesdaLogo_mc" value=new display=1 -> found child="BethesdaLogo_mc" type=0x4a)",
		R"(game: CallMethod access=root data=root result=null method="removeChild" argc=1 arg0="BethesdaLogo_mc" arg0-type=0x4a display=1 -> true removed="BethesdaLogo_mc")",
		R"(game: ReleaseValue access=root value="BethesdaLogo_mc" data=match type=0x4a)",
		R"(report: release child="BethesdaLogo_mc" fetched=1 fetched-managed=1 released=1)",
		"report: menu index=1 record=intact",
	}));
	const auto intro = run.Setting("sIntroSequence:General");
	ASSERT_TRUE(intro);
	EXPECT_EQ(intro->Get("before"), "Intro.bk2");
	EXPECT_EQ(intro->Get("after"), "");
	EXPECT_EQ(intro->Get("pointer"), "changed");
	EXPECT_EQ(intro->Get("old-text"), "intact");
	EXPECT_EQ(run.First("report: other-settings")->Get("changed"), "0");

	auto expectedAfter = run.ChildrenBefore();
	ASSERT_EQ(expectedAfter.size(), 7u);
	std::erase(expectedAfter, "BethesdaLogo_mc");
	EXPECT_EQ(run.ChildrenAfter(), expectedAfter);
}

// The game switches change what the game answers, seen through the same client.
TEST(StandinGame, SwitchesChangeTheGamesAnswers)
{
	struct Case
	{
		std::vector<std::string> args;
		std::vector<std::string> expected;
		std::vector<std::string> absentPrefixes;
	};
	const Case cases[] = {
		{ { "--steam" }, { R"(report: release child="BethesdaLogo_mc" fetched=1 fetched-managed=1 released=1)" }, {} },
		{ { "--unmanaged" },
			{ R"(game: ReadMember access=root data=root name="BethesdaLogo_mc" value=new display=1 -> found child="BethesdaLogo_mc" type=0x0a)",
				R"(report: release child="BethesdaLogo_mc" fetched=1 fetched-managed=0 released=0)" },
			{ "game: ReleaseValue" } },
		{ { "--missing-clip", "BethesdaLogo_mc" },
			{ R"(game: ReadMember access=root data=root name="BethesdaLogo_mc" value=new display=1 -> missing)" },
			{ "game: CallMethod", "game: ReleaseValue" } },
		{ { "--missing-clip", "BethesdaLogo_mc", "--miss-managed" },
			{ R"(game: ReadMember access=root data=root name="BethesdaLogo_mc" value=new display=1 -> missing type=0x40)",
				"game: ReleaseValue access=root value=ghost data=match type=0x40", "report: release child=ghost fetched=1 fetched-managed=1 released=1" },
			{ "game: CallMethod" } },
		{ { "--root-type", "0x8a", "--menu-proxies", "2" },
			{ R"(game: ReadMember access=root data=root name="BethesdaLogo_mc" value=new display=0 -> found child="BethesdaLogo_mc" type=0x4a)" }, {} },
		{ { "--menu-proxies", "0", "--null-root-access" },
			{ R"(game: ReadMember access=null data=root name="BethesdaLogo_mc" value=new display=1 -> missing)" }, {} },
		{ { "--throw-in", "readmember" },
			{ R"(game: ReadMember access=root data=root name="BethesdaLogo_mc" value=new display=1 -> throws child="BethesdaLogo_mc" type=0x4a)",
				R"(host: menu-threw index=1 callback=1 what="stand-in ReadMember failed on request")", "standin: done" },
			{ "game: CallMethod" } },
		// The game's own kinds, taken by the frame-based handler as the game takes them.
		{ { "--throw-in", "callmethod", "--raise", "msvc", "--menu-catch", "seh" },
			{ "host: menu-caught index=1 callback=1 code=0xe06d7363 record=original", "standin: done" }, { "host: menu-done" } },
		{ { "--throw-in", "release", "--raise", "access", "--menu-catch", "seh" },
			{ "host: menu-caught index=1 callback=1 code=0xc0000005 record=original", "standin: done" }, { "host: menu-done" } },
		{ { "--throw-in", "readmember", "--menu-catch", "seh" },
			{ R"(host: menu-threw index=1 callback=1 what="stand-in ReadMember failed on request")", "standin: done" },
			{ "host: menu-caught" } },
		{ { "--null-store" },
			{ "report: store variable=null list-head=filled",
				R"(report: setting name="uMainMenuDelayBeforeAllowSkip:General" kind=u before=5000 after=5000 bytes-before=0xa5a5a5a500001388 bytes-after=0xa5a5a5a500001388 entry=intact)" },
			{} },
		{ { "--omit-setting", "uMainMenuDelayBeforeAllowSkip:General" },
			{ R"(report: setting name="uMainMenuDelayBeforeAllowSkip:General" absent)", "report: other-settings count=222 changed=0" }, {} },
		{ { "--empty-store" }, { R"(report: setting name="sIntroSequence:General" absent)", "report: store variable=store list-head=empty" }, {} },
	};
	for (const auto& c : cases) {
		SCOPED_TRACE(Join(c.args));
		const auto run = standin::Run(ProbeRun(c.args, "settings logos"));
		EXPECT_EQ(run.exitCode, 0u) << run.Describe();
		EXPECT_TRUE(standin::HasLines(run, c.expected));
		EXPECT_TRUE(standin::LacksPrefixes(run, c.absentPrefixes));
		EXPECT_TRUE(standin::LacksPrefixes(run, { "game: trap-called" }));
	}
}

TEST(StandinCommandLine, RejectsUnknownSwitchesAndDocumentsTheKnownOnes)
{
	const auto bad = standin::Run({ .args = { "--no-such-switch" } });
	EXPECT_EQ(bad.exitCode, 2u) << bad.Describe();
	EXPECT_NE(bad.err.find("unknown switch --no-such-switch"), std::string::npos) << bad.Describe();

	const auto help = standin::Run({ .args = { "--help" } });
	EXPECT_EQ(help.exitCode, 0u);
	for (const char* name : { "--plugin PATH", "--no-plugin", "--steam", "--addrlib FILE", "--keep-addrlib", "--no-addrlib", "--addrlib-as NAME",
			 "--null-load", "--no-messaging", "--no-trampoline", "--no-menu", "--messaging-version N", "--trampoline-version N",
			 "--menu-version N", "--plugin-handle N", "--refuse-listener", "--message N", "--no-messages", "--menu-name TEXT",
			 "--menu-null", "--menu-unnamed", "--menu-broken-proxy", "--menu-unreadable-name", "--no-menus", "--menu-proxies N", "--null-store", "--empty-store",
			 "--omit-setting NAME", "--missing-clip NAME", "--miss-managed", "--unmanaged", "--throw-in FUNCTION", "--raise KIND", "--menu-catch HOW", "--null-root-access",
			 "--root-type N", "--hang-at STAGE" }) {
		EXPECT_NE(help.out.find(name), std::string::npos) << name;
	}
}

// Run as another game, the stand-in is that game throughout: the executable the
// plugin describes carries the version in its resource, the address library is
// that version's, and on the new generation the library's entries for the
// plugin's identifiers lead to traps while the real things sit at the published
// offsets (the other known game's offsets hold traps).
TEST(StandinGameVersion, RunsAsTheAskedGameThroughout)
{
	// The "layout:" lines of a game of the new generation: the published offsets of
	// every known game, the one run (if any) real and the others traps.
	const auto layout = [](std::string_view real) {
		const std::string_view games[][2] = {
			{ "1.15.216.0", "settings-store-variable=0x60d7398 ReadMember=0x32cf320 CallMethod=0x32cfb30 ReleaseValue=0x32cef20" },
			{ "1.15.222.0", "settings-store-variable=0x60dc6c8 ReadMember=0x32d2a60 CallMethod=0x32d3270 ReleaseValue=0x32d2660" },
			{ "1.16.236.0", "settings-store-variable=0x6202a48 ReadMember=0x33565a0 CallMethod=0x3356db0 ReleaseValue=0x33561a0" },
			{ "1.16.242.0", "settings-store-variable=0x6202c10 ReadMember=0x33568c0 CallMethod=0x33570d0 ReleaseValue=0x33564c0" },
			{ "1.16.244.0", "settings-store-variable=0x61fabe0 ReadMember=0x33528a0 CallMethod=0x33530b0 ReleaseValue=0x33524a0" },
		};
		std::vector<std::string> lines;
		for (const auto& [game, offsets] : games) {
			lines.push_back("layout: game=" + std::string(game) + " " + std::string(offsets) + (game == real ? " -> real" : " -> trap"));
		}
		return lines;
	};
	struct Case
	{
		std::vector<std::string> args;
		const char* version;
		const char* file;
		std::vector<std::string> layout;  // the "layout:" lines
	};
	// A game without published offsets: newer than the newest one, as its next update would be.
	const auto newest = REL::newest_known_game();
	const auto unknownNewer = fmt::format("{}.{}.{}", newest.major(), newest.minor(), newest.patch() + 6);
	const auto unknownFile = fmt::format("Data/SFSE/Plugins/versionlib-{}-{}-{}-0.bin", newest.major(), newest.minor(), newest.patch() + 6);
	const auto unknownVersion = unknownNewer + ".0";
	const Case cases[] = {
		{ { "--game-version", "1.8.86" }, "1.8.86.0", "Data/SFSE/Plugins/versionlib-1-8-86-0-1.bin", {} },
		{ { "--host-release", "0.2.13", "--steam" }, "1.14.70.0", "Data/SFSE/Plugins/versionlib-1-14-70-0.bin", {} },
		{ { "--host-release", "0.2.13", "--game-version", "1.14.74.0", "--steam" }, "1.14.74.0", "Data/SFSE/Plugins/versionlib-1-14-74-0.bin", {} },
		{ { "--game-version", "1.15.222", "--steam" }, "1.15.222.0", "Data/SFSE/Plugins/versionlib-1-15-222-0.bin", layout("1.15.222.0") },
		{ { "--host-release", "0.2.20", "--steam" }, "1.16.242.0", "Data/SFSE/Plugins/versionlib-1-16-242-0.bin", layout("1.16.242.0") },
		{ { "--game-version", unknownNewer, "--steam" }, unknownVersion.c_str(), unknownFile.c_str(), layout("none") },
	};
	for (const auto& c : cases) {
		SCOPED_TRACE(Join(c.args));
		auto args = c.args;
		args.push_back("--no-plugin");
		const auto run = standin::Run({ .args = args });
		ASSERT_EQ(run.exitCode, 0u) << run.Describe();
		EXPECT_TRUE(run.Has(std::string("standin: start version=") + c.version)) << run.Describe();
		EXPECT_EQ(run.Lines("layout:"), c.layout) << run.Describe();

		// The started game's own file, as the plugin reads it.
		const auto image = (run.folder / "Starfield.exe").wstring();
		DWORD ignored = 0;
		std::vector<std::uint8_t> info(::GetFileVersionInfoSizeW(image.c_str(), &ignored));
		ASSERT_FALSE(info.empty());
		ASSERT_TRUE(::GetFileVersionInfoW(image.c_str(), 0, static_cast<DWORD>(info.size()), info.data()));
		void* value = nullptr;
		UINT length = 0;
		ASSERT_TRUE(::VerQueryValueW(info.data(), L"\\StringFileInfo\\040904B0\\ProductVersion", &value, &length));
		const std::wstring text(static_cast<const wchar_t*>(value));
		EXPECT_EQ(std::string(text.begin(), text.end()), c.version);

		const auto bytes = standin::ReadFile(run.folder / c.file);
		ASSERT_TRUE(bytes) << "no address library at " << c.file;
		const auto library = standin::mini::Decode(std::vector<std::uint8_t>(bytes->begin(), bytes->end()));
		ASSERT_TRUE(library);
		const auto& v = library->version;
		EXPECT_EQ(std::to_string(v[0]) + "." + std::to_string(v[1]) + "." + std::to_string(v[2]) + "." + std::to_string(v[3]), c.version);
		const bool newGeneration = !c.layout.empty();
		for (const auto& line : run.All("addrlib: id=")) {
			const auto id = line.Get("id");
			if (id == "885862" || id == "57291" || id == "57293" || id == "57289") {
				EXPECT_EQ(line.Get("target").starts_with("trap-"), newGeneration) << line.line;
			}
		}
	}
}

TEST(StandinGameVersion, RefusesWhatNoHostReleaseIs)
{
	// The release after the newest one the stand-in knows, as its refusal names it,
	// so that a release added to its table moves this one on.
	const auto refused = standin::Run({ .args = { "--host-release", "x", "--steam" } });
	const std::string_view to = " to ";
	const auto at = refused.err.find(to, refused.err.find("host release from "));
	ASSERT_NE(at, std::string::npos) << refused.Describe();
	const auto newest = refused.err.substr(at + to.size(), refused.err.find(' ', at + to.size()) - at - to.size());
	const auto patch = newest.rfind('.');
	ASSERT_NE(patch, std::string::npos) << refused.Describe();
	const auto next = newest.substr(0, patch + 1) + std::to_string(std::stoi(newest.substr(patch + 1)) + 1);
	for (const std::string& release : { next, std::string("0.3"), std::string("1.15.222"), std::string("x") }) {
		SCOPED_TRACE(release);
		const auto run = standin::Run({ .args = { "--host-release", release, "--steam" } });
		EXPECT_EQ(run.exitCode, 2u) << run.Describe();
		EXPECT_EQ(run.Count("plugin:"), 0u) << run.Describe();
	}
}

// The build hands every folder over as UTF-8 text, Unix style (the DLL, the
// stand-in) or as Wine's Z: path (the shared data): read in the ANSI code page or
// widened byte by byte, a clone's folder with Cyrillic or Chinese letters names
// nothing. A file in such a folder, written through the wide API, must be found
// by each form.
TEST(StandinPaths, FoldersHandedOverByTheBuildReachTheirFilesInAnyLetters)
{
	const auto folder = standin::RunsFolder() / L"StandinPaths \u00E9 \u041F\u0443\u0442\u0438 \u5F00\u53D1 \U0001F3AE";
	std::filesystem::create_directories(folder);
	standin::WriteFile(folder / L"file.txt", "there");
	// As the build writes it: Wine shows the Linux root as Z:.
	auto unix = test_support::Utf8(folder / L"file.txt");
	ASSERT_TRUE(unix.starts_with("Z:\\")) << unix;
	unix.erase(0, 2);
	std::replace(unix.begin(), unix.end(), '\\', '/');

	struct Case
	{
		const char* what;
		std::filesystem::path path;
	};
	const Case cases[] = {
		{ "a Unix path, through standin::WindowsPath", standin::WindowsPath(unix) },
		{ "a Z: path with forward slashes, through test_support::PathFromUtf8", test_support::PathFromUtf8("Z:" + unix) },
	};
	for (const auto& c : cases) {
		SCOPED_TRACE(c.what);
		EXPECT_EQ(standin::ReadFile(c.path), std::optional<std::string>("there")) << test_support::Utf8(c.path);
	}
}
