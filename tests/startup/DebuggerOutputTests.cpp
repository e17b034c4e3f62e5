#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <windows.h>

#include "StandinDriver.h"
#include "ReleaseVersion.h"

// The test program is the debugger: it starts the stand-in under its control and
// collects what the plugin sends to the debugger's output.
namespace
{
	struct DebuggedRun
	{
		std::vector<std::string> strings;  // every debug string, in order
		standin::RunResult result;
	};

	DebuggedRun DebugStringsOfAStandinRun()
	{
		// Through the driver, so that the run has its deadline and its job.
		standin::Started run({ .args = { "--no-messages", "--no-menus" }, .readLog = true, .folder = "DebuggerOutput", .debugged = true });
		DebuggedRun debugged;
		for (bool running = true; running;) {
			DEBUG_EVENT event{};
			if (!::WaitForDebugEvent(&event, 30000)) {
				ADD_FAILURE() << "the stand-in sent no debug event for 30 s";
				break;
			}
			DWORD status = DBG_CONTINUE;
			switch (event.dwDebugEventCode) {
			case OUTPUT_DEBUG_STRING_EVENT: {
				const auto& info = event.u.DebugString;
				std::string text(info.nDebugStringLength, '\0');
				SIZE_T read = 0;
				const HANDLE process = ::OpenProcess(PROCESS_VM_READ, FALSE, event.dwProcessId);
				::ReadProcessMemory(process, info.lpDebugStringData, text.data(), text.size(), &read);
				::CloseHandle(process);
				text.resize(read);
				while (!text.empty() && text.back() == '\0') {
					text.pop_back();
				}
				debugged.strings.push_back(text);
				break;
			}
			case EXCEPTION_DEBUG_EVENT:
				// The first-chance exceptions are the program's own to handle.
				status = DBG_EXCEPTION_NOT_HANDLED;
				break;
			case LOAD_DLL_DEBUG_EVENT:
				if (event.u.LoadDll.hFile) {
					::CloseHandle(event.u.LoadDll.hFile);
				}
				break;
			case CREATE_PROCESS_DEBUG_EVENT:
				if (event.u.CreateProcessInfo.hFile) {
					::CloseHandle(event.u.CreateProcessInfo.hFile);
				}
				break;
			case EXIT_PROCESS_DEBUG_EVENT:
				running = false;
				break;
			}
			::ContinueDebugEvent(event.dwProcessId, event.dwThreadId, status);
		}
		debugged.result = run.Finish();
		return debugged;
	}
}

TEST(DebuggerOutput, WithADebuggerAttachedEveryLogLineReachesIt)
{
	const auto [strings, run] = DebugStringsOfAStandinRun();
	EXPECT_EQ(run.exitCode, 0u) << run.Describe();
	ASSERT_TRUE(run.log) << run.Describe();
	const auto* log = &run.logText;

	std::vector<std::string> pluginLines;
	for (const auto& s : strings) {
		if (s.starts_with("[") && s.ends_with("\r\n")) {
			pluginLines.push_back(s);
		}
	}
	std::string joined;
	for (const auto& line : pluginLines) {
		joined += line;
	}
	// The same lines, formatted the same way, as the file holds.
	EXPECT_EQ(joined, *log);
	EXPECT_NE(joined.find("] [I] quiet-lobby-kit v" QLK_VERSION_TEXT "\r\n"), std::string::npos) << joined;
}
