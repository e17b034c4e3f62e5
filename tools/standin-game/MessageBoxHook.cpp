/*
 * Prints a module's message boxes as "box:" lines instead of showing them and answers IDOK, at
 * once or after a wait. CaptureMessageBox stores the event name before it patches the slots, as
 * the hook's fixed signature has no room for it.
 */
#include "MessageBoxHook.h"

#include <string>

#include <fmt/format.h>

#include "ImportPatch.h"
#include "Output.h"

namespace standin
{
	namespace
	{
		std::wstring boxWaitEvent;

		int WINAPI CapturedMessageBoxW(HWND owner, LPCWSTR text, LPCWSTR caption, UINT type)
		{
			PrintLine(fmt::format("box: caption={}", caption ? Quote(Narrow(caption)) : std::string("null")));
			PrintLine(fmt::format("box: text={}", text ? Quote(Narrow(text)) : std::string("null")));
			PrintLine(fmt::format("box: type={} owner={}", Hex(type), owner ? "non-null" : "null"));
			if (!boxWaitEvent.empty()) {
				// An event that cannot be opened ends the wait at once.
				if (const HANDLE event = ::OpenEventW(SYNCHRONIZE, FALSE, boxWaitEvent.c_str())) {
					::WaitForSingleObject(event, 60000);
					::CloseHandle(event);
				}
				PrintLine("box: closed");
			}
			return IDOK;
		}
	}

	int CaptureMessageBox(HMODULE module, const std::wstring& waitEvent)
	{
		boxWaitEvent = waitEvent;
		return PatchImport(module, "user32.dll", "MessageBoxW", reinterpret_cast<void*>(&CapturedMessageBoxW));
	}
}
