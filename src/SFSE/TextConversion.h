#pragma once

#include <string>
#include <string_view>

#include <windows.h>

namespace SFSE::detail
{
	/// \brief UTF-8 to UTF-16 as Windows converts it (no flags); empty when the text
	/// is empty or does not convert, which callers treat as a failed conversion.
	[[nodiscard]] inline std::wstring Utf8ToUtf16(std::string_view text)
	{
		if (text.empty()) {
			return {};
		}
		const int length = ::MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
		if (length <= 0) {
			return {};
		}
		std::wstring wide(static_cast<std::size_t>(length), L'\0');
		if (::MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), wide.data(), length) <= 0) {
			return {};
		}
		return wide;
	}

	/// \brief UTF-16 to UTF-8; empty when the text is empty or does not convert.
	[[nodiscard]] inline std::string Utf16ToUtf8(std::wstring_view text)
	{
		if (text.empty()) {
			return {};
		}
		const int length = ::WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr);
		if (length <= 0) {
			return {};
		}
		std::string utf8(static_cast<std::size_t>(length), '\0');
		if (::WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), utf8.data(), length, nullptr, nullptr) <= 0) {
			return {};
		}
		return utf8;
	}
}
