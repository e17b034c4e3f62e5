#pragma once

#include <string>

#include <windows.h>

namespace standin
{
	/// \brief Points the module's imports of user32's MessageBoxW at the stand-in's
	/// own, which prints caption and text instead of waiting for a user; with a
	/// wait event it then stays open, as for a player who has not read it yet,
	/// until that event is set (60 s at most). Returns the number of import slots
	/// patched.
	int CaptureMessageBox(HMODULE module, const std::wstring& waitEvent = {});
}
