#pragma once

#include <optional>
#include <string>
#include <vector>

#include <windows.h>

namespace SFSE::detail
{
	/// \brief The full path of a loaded module (null: the process image) as Windows
	/// holds it, in UTF-16, whatever letters its folders have; nothing when Windows
	/// cannot give it.
	// The room grows until the path fits: a path cut at the room's end would name
	// another file, or none.
	[[nodiscard]] inline std::optional<std::wstring> ModuleFileName(HMODULE module)
	{
		std::vector<wchar_t> buffer(260);
		for (;;) {
			const DWORD length = ::GetModuleFileNameW(module, buffer.data(), static_cast<DWORD>(buffer.size()));
			if (length == 0) {
				return std::nullopt;
			}
			if (length < buffer.size()) {
				return std::wstring(buffer.data(), length);
			}
			if (buffer.size() > 0xFFFFFFFFull / 2) {
				return std::nullopt;
			}
			buffer.resize(buffer.size() * 2);
		}
	}
}
