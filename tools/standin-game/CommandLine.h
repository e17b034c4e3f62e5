#pragma once

#include <string>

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
}
