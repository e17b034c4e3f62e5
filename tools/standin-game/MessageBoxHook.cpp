#include "MessageBoxHook.h"

#include <string>

#include <fmt/format.h>

#include "ImportPatch.h"
#include "Output.h"

namespace standin
{
	namespace
	{
		int WINAPI CapturedMessageBoxW(HWND owner, LPCWSTR text, LPCWSTR caption, UINT type)
		{
			PrintLine(fmt::format("box: caption={}", caption ? Quote(Narrow(caption)) : std::string("null")));
			PrintLine(fmt::format("box: text={}", text ? Quote(Narrow(text)) : std::string("null")));
			PrintLine(fmt::format("box: type={} owner={}", Hex(type), owner ? "non-null" : "null"));
			return IDOK;
		}
	}

	int CaptureMessageBox(HMODULE module)
	{
		return PatchImport(module, "user32.dll", "MessageBoxW", reinterpret_cast<void*>(&CapturedMessageBoxW));
	}
}
