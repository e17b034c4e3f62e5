#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <windows.h>

#include "StandinDriver.h"

// The test program is the debugger: it starts the stand-in under its control and
// collects what the plugin sends to the debugger's output.
namespace
{
	std::vector<std::string> DebugStringsOfAStandinRun()
	{
		const auto folder = standin::RunsFolder() / "DebuggerOutput";
		std::filesystem::remove_all(folder);
		std::filesystem::create_directories(folder);

		std::wstring command = L"\"" + standin::StandinExe().wstring() + L"\" --plugin \"" + standin::PluginDll().wstring() +
		                       L"\" --no-messages --no-menus";
		STARTUPINFOW startup{};
		startup.cb = sizeof(startup);
		PROCESS_INFORMATION process{};
		if (!::CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, DEBUG_ONLY_THIS_PROCESS | CREATE_NO_WINDOW,
				nullptr, folder.wstring().c_str(), &startup, &process)) {
			ADD_FAILURE() << "cannot start the stand-in: " << ::GetLastError();
			return {};
		}

		std::vector<std::string> strings;
		for (bool running = true; running;) {
			DEBUG_EVENT event{};
			if (!::WaitForDebugEvent(&event, 30000)) {
				ADD_FAILURE() << "the stand-in did not finish";
				::TerminateProcess(process.hProcess, 99);
				break;
			}
			DWORD status = DBG_CONTINUE;
			switch (event.dwDebugEventCode) {
			case OUTPUT_DEBUG_STRING_EVENT: {
				const auto& info = event.u.DebugString;
				std::string text(info.nDebugStringLength, '\0');
				SIZE_T read = 0;
				::ReadProcessMemory(process.hProcess, info.lpDebugStringData, text.data(), text.size(), &read);
				text.resize(read);
				while (!text.empty() && text.back() == '\0') {
					text.pop_back();
				}
				strings.push_back(text);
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
		::CloseHandle(process.hThread);
		::CloseHandle(process.hProcess);
		return strings;
	}
}

TEST(DebuggerOutput, WithADebuggerAttachedEveryLogLineReachesIt)
{
	const auto strings = DebugStringsOfAStandinRun();
	const auto log = standin::ReadPluginLog();
	ASSERT_TRUE(log);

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
	EXPECT_NE(joined.find("] [I] quiet-lobby-kit v0.2.0.0\r\n"), std::string::npos) << joined;
}
