/*
 * Shortens source paths for reports.
 */
#include "SFSE/SourcePath.h"

#include <filesystem>
#include <regex>

namespace SFSE::detail
{
	std::string TrimSourcePath(std::string_view fileName)
	{
		const auto normal = std::filesystem::path(fileName).lexically_normal().generic_string();

		// The folder's whole name must match: "C:/mysrc/a.cpp" stays uncut, "C:/x/src/b/a.cpp"
		// gives "b/a.cpp".
		static const std::regex folder(R"((?:^|[\\/])(?:include|src)[\\/](.*)$)", std::regex::ECMAScript);
		std::smatch match;
		if (std::regex_search(normal, match, folder)) {
			return match[1].str();
		}
		return normal;
	}
}
