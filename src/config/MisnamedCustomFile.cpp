#include "config/MisnamedCustomFile.h"

#include <algorithm>
#include <optional>
#include <system_error>

#include <fmt/format.h>

#include "config/SettingsMistakes.h"

namespace
{
	// The endings a player's editor or Windows adds to a file or puts in place of
	// ".toml"; any other (".bak", ".old") is a copy kept on purpose.
	constexpr std::string_view kEndings[] = { ".toml", ".txt" };

	[[nodiscard]] constexpr char Fold(char c) noexcept
	{
		return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
	}

	[[nodiscard]] std::string Folded(std::string_view text)
	{
		std::string out(text);
		std::transform(out.begin(), out.end(), out.begin(), Fold);
		return out;
	}

	// The letters of a name without the separators a player may write for one another.
	[[nodiscard]] std::string Letters(std::string_view folded)
	{
		std::string out;
		std::copy_if(folded.begin(), folded.end(), std::back_inserter(out), [](char c) { return c != '-' && c != '_' && c != ' ' && c != '.'; });
		return out;
	}

	struct Endings
	{
		std::string_view stem;    // the name without them, folded
		std::size_t count = 0;
		std::string_view last;    // the last one as written
	};

	[[nodiscard]] Endings StripEndings(std::string_view folded, std::string_view written) noexcept
	{
		Endings endings{ folded, 0, {} };
		for (bool found = true; found;) {
			found = false;
			for (const auto ending : kEndings) {
				if (endings.stem.size() > ending.size() && endings.stem.ends_with(ending)) {
					if (endings.count++ == 0) {
						endings.last = written.substr(endings.stem.size() - ending.size(), ending.size());
					}
					endings.stem.remove_suffix(ending.size());
					found = true;
				}
			}
		}
		return endings;
	}

	// A file name as the system gives it, when every character is ASCII: a name
	// that is the custom file's in another form is, and any other needs no reading.
	template <class Char>
	[[nodiscard]] std::optional<std::string> Ascii(const std::basic_string<Char>& name)
	{
		std::string out;
		for (const Char c : name) {
			if (static_cast<unsigned long>(c) < 0x20 || static_cast<unsigned long>(c) > 0x7E) {
				return std::nullopt;
			}
			out += static_cast<char>(c);
		}
		return out;
	}

	// Names are short, but a folder on another system may hold one of any length.
	[[nodiscard]] std::string Shown(std::string_view name)
	{
		constexpr std::size_t kShown = 64;
		return name.size() > kShown ? std::string(name.substr(0, kShown)) + "..." : std::string(name);
	}

	[[nodiscard]] std::string Line(std::string_view name, std::string_view customName, bool customThere)
	{
		if (customThere) {
			return fmt::format("{} is not read, so none of it counts: only {} is read, which is there too", Shown(name), customName);
		}
		const auto folded = Folded(name);
		const auto endings = StripEndings(folded, name);
		// Explorer shows "quiet-lobby-kit_custom.toml.txt" as the right name.
		const bool hidden = endings.count > 1 || (endings.count == 1 && Folded(endings.last) == ".txt");
		return fmt::format("{} is not read, so none of it counts: rename it {}{}", Shown(name), customName,
			hidden ? fmt::format(" (Windows may hide its ending {})", endings.last) : "");
	}
}

bool IsMisnamedCustomFile(std::string_view name, std::string_view customName) noexcept
{
	try {
		const auto folded = Folded(name);
		const auto custom = Folded(customName);
		if (folded == custom) {
			return false;
		}
		const auto wanted = Letters(StripEndings(custom, customName).stem);
		return !wanted.empty() && Letters(StripEndings(folded, name).stem) == wanted;
	} catch (...) {
		return false;
	}
}

std::vector<std::string> DescribeMisnamedCustomFiles(const std::filesystem::path& folder, std::string_view customName)
{
	// A line a player may be glad of, never a reason to stop: any failure to list
	// the folder or read a name costs that line and nothing else.
	std::vector<std::string> misnamed;
	bool customThere = false;
	try {
		std::error_code error;
		for (std::filesystem::directory_iterator entry(folder, error), end; !error && entry != end; entry.increment(error)) {
			std::error_code typeError;
			if (entry->is_directory(typeError)) {
				continue;
			}
			const auto name = Ascii(entry->path().filename().native());
			if (!name) {
				continue;
			}
			if (Folded(*name) == Folded(customName)) {
				customThere = true;
			} else if (IsMisnamedCustomFile(*name, customName)) {
				misnamed.push_back(*name);
			}
		}
	} catch (...) {
		return {};
	}
	std::sort(misnamed.begin(), misnamed.end());
	std::vector<std::string> lines;
	for (std::size_t i = 0; i < misnamed.size() && i < kMistakesListedPerFile; ++i) {
		lines.push_back(Line(misnamed[i], customName, customThere));
	}
	if (misnamed.size() > kMistakesListedPerFile) {
		const auto unlisted = misnamed.size() - kMistakesListedPerFile;
		lines.push_back(fmt::format("{} more {} named like {} {} not read either", unlisted, unlisted == 1 ? "file" : "files", customName,
			unlisted == 1 ? "is" : "are"));
	}
	return lines;
}
