#pragma once

#include <windows.h>

// The linker's symbol for the image that holds this code: the plugin's DLL, not
// the game executable that GetModuleHandle(nullptr) would give.
extern "C" IMAGE_DOS_HEADER __ImageBase;

namespace SFSE::detail
{
	[[nodiscard]] inline HMODULE OwnModule() noexcept
	{
		return reinterpret_cast<HMODULE>(&__ImageBase);
	}
}
