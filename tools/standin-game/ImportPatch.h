#pragma once

#include <windows.h>

namespace standin
{
	/// \brief Points the module's import slots of one function of one DLL at a
	/// replacement of the same signature. Returns the number of slots patched.
	int PatchImport(HMODULE module, const char* dll, const char* function, void* replacement);
}
