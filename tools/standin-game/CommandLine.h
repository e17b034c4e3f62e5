#pragma once

#include <string>

#include <windows.h>

namespace standin
{
	/// \brief One argument as the Windows runtime splits the command line again:
	/// quoted when it holds blanks or quotes, backslashes doubled only before a quote.
	[[nodiscard]] inline std::wstring QuoteArgument(const std::wstring& argument)
	{
		if (!argument.empty() && argument.find_first_of(L" \t\n\v\"") == std::wstring::npos) {
			return argument;
		}
		std::wstring quoted = L"\"";
		std::size_t backslashes = 0;
		for (const wchar_t c : argument) {
			if (c == L'\\') {
				++backslashes;
				continue;
			}
			quoted.append(c == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
			backslashes = 0;
			quoted.push_back(c);
		}
		quoted.append(backslashes * 2, L'\\');
		quoted.push_back(L'"');
		return quoted;
	}

	/// \brief Calls start, a CreateProcessW, until it succeeds or fails with another
	/// error than ERROR_INTERNAL_ERROR, five times at most; the last error stays the
	/// last call's.
	// Wine's CreateProcessW now and then fails with ERROR_INTERNAL_ERROR while its
	// server is busy with other processes; that error alone is tried again, as
	// nothing of the program ran.
	template <class Start>
	[[nodiscard]] bool StartProcessRetryingBusyWine(Start start)
	{
		bool started = false;
		for (int attempt = 0; attempt < 5 && !started; ++attempt) {
			started = start();
			if (!started && ::GetLastError() != ERROR_INTERNAL_ERROR) {
				break;
			}
			if (!started) {
				::Sleep(100 << attempt);
			}
		}
		return started;
	}
}
