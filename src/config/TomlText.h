#pragma once

#include <string_view>

/// \brief Whether the TOML library takes `c` into a bare key (A-Z, a-z, 0-9, '_'
/// and '-'): the checks that read keys as written must agree with it on where a
/// key ends, or they count parts the library never builds.
[[nodiscard]] constexpr bool IsBareKeyCharacter(char c) noexcept
{
	return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
}
