/*
 * Turns text and numbers into tokens and writes them to standard output a line at a time; the
 * conversions between UTF-8 and UTF-16 ask for the size first and fill second.
 */
#include "Output.h"

#include <cstdint>
#include <cstdio>

#include <fmt/format.h>
#include <windows.h>

namespace standin
{
	void PrintLine(std::string_view line)
	{
		// Text and newline go out in one fwrite, so that lines printed by two threads cannot mix.
		std::string whole(line);
		whole.push_back('\n');
		std::fwrite(whole.data(), 1, whole.size(), stdout);
		std::fflush(stdout);
	}

	void HangForEver(std::string_view stage)
	{
		PrintLine(fmt::format("standin: hang at={}", stage));
		// volatile keeps the loop: a compiler may otherwise assume that it ends.
		volatile std::uint64_t spins = 0;
		for (;;) {
			spins = spins + 1;
		}
	}

	std::string Quote(std::string_view text)
	{
		std::string quoted;
		QuoteInto(text, [&](std::string_view piece) { quoted += piece; });
		return quoted;
	}

	std::string QuoteOrNull(const char* text)
	{
		return text ? Quote(text) : std::string("null");
	}

	std::string Hex(std::uint64_t value, int digits)
	{
		// digits is a minimum width: Hex(0x1f, 4) gives 0x001f, and longer values are not cut.
		return digits > 0 ? fmt::format("0x{:0{}x}", value, digits) : fmt::format("0x{:x}", value);
	}

	std::string Narrow(std::wstring_view text)
	{
		// The Windows call fails for a length of 0.
		if (text.empty()) {
			return {};
		}
		const int size = ::WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr);
		std::string result(static_cast<std::size_t>(size > 0 ? size : 0), '\0');
		if (size > 0) {
			::WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), result.data(), size, nullptr, nullptr);
		}
		return result;
	}

	std::wstring Widen(std::string_view text)
	{
		if (text.empty()) {
			return {};
		}
		const int size = ::MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
		std::wstring result(static_cast<std::size_t>(size > 0 ? size : 0), L'\0');
		if (size > 0) {
			::MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), result.data(), size);
		}
		return result;
	}
}
