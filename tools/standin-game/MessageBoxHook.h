#pragma once

#include <windows.h>

namespace standin
{
	/// \brief Points the module's imports of user32's MessageBoxW at the stand-in's
	/// own, which prints caption and text instead of waiting for a user. Returns
	/// the number of import slots patched.
	int CaptureMessageBox(HMODULE module);
}
