/*
 * Gets a file's product version in two steps: the text is copied out of the version resource, then
 * split at its dots into numbers. A resource or string that cannot be read gives an empty
 * optional, while a piece that is not a number throws, so a caller can tell the two apart.
 */
#include "REL/Module.h"

#include <string>
#include <vector>

#include <windows.h>

namespace REL
{
	Version parse_product_version(std::wstring_view text)
	{
		Version version;
		std::size_t position = 0;
		// Parts the text lacks keep their initial value, and a final dot adds no piece: "1.7."
		// sets parts 0 and 1. Only the low 16 bits are kept, so 65537 becomes 1.
		for (std::size_t part = 0; part < 4 && position < text.size(); ++part) {
			const auto end = text.find(L'.', position);
			const auto piece = text.substr(position, end == std::wstring_view::npos ? std::wstring_view::npos : end - position);
			// std::stoi is the rule: leading blanks and a sign pass, trailing text is
			// ignored, an empty or non-numeric piece throws invalid_argument.
			version[part] = static_cast<Version::value_type>(std::stoi(std::wstring(piece)) & 0xFFFF);
			if (end == std::wstring_view::npos) {
				break;
			}
			position = end + 1;
		}
		return version;
	}

	std::optional<Version> read_product_version(std::wstring_view fileName)
	{
		const auto text = read_product_version_text(fileName);
		if (!text) {
			return std::nullopt;
		}
		return parse_product_version(*text);
	}

	std::optional<std::wstring> read_product_version_text(std::wstring_view fileName)
	{
		// The Windows calls need a terminated string, which a view does not promise.
		const std::wstring name(fileName);
		DWORD ignored = 0;
		const DWORD size = ::GetFileVersionInfoSizeW(name.c_str(), &ignored);
		if (size == 0) {
			return std::nullopt;
		}

		std::vector<std::byte> info(size);
		if (!::GetFileVersionInfoW(name.c_str(), 0, size, info.data())) {
			return std::nullopt;
		}

		void* value = nullptr;
		UINT length = 0;
		if (!::VerQueryValueW(info.data(), L"\\StringFileInfo\\040904B0\\ProductVersion", &value, &length) || value == nullptr) {
			return std::nullopt;
		}

		// The returned count includes the terminator when there is one.
		std::wstring_view text(static_cast<const wchar_t*>(value), length);
		if (const auto nul = text.find(L'\0'); nul != std::wstring_view::npos) {
			text = text.substr(0, nul);
		}
		// Copied out, because the view points into info, which is freed on return.
		return std::wstring(text);
	}
}
