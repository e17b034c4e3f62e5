#include "config/MisnamedCustomFile.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "config/FolderFiles.h"
#include "config/SettingsMistakes.h"
#include "config/Utf8Text.h"

namespace
{
	// The endings a player's editor or Windows adds to a file or puts in place of
	// ".toml"; any other (".bak", ".old") is a copy kept on purpose.
	constexpr std::string_view kEndings[] = { ".toml", ".txt" };

	// The dashes a word processor, a typesetting tool or a web page puts where a
	// "-" was typed: the hyphen and the non-breaking hyphen of typeset text, the
	// figure dash, the en and em dashes of autocorrect ("-" and "--"), the minus
	// sign. A name copied from such a text looks right and is another name.
	constexpr std::array<char32_t, 6> kDashes = { U'\u2010', U'\u2011', U'\u2012', U'\u2013', U'\u2014', U'\u2212' };

	[[nodiscard]] constexpr bool IsDash(char32_t c) noexcept
	{
		return std::find(kDashes.begin(), kDashes.end(), c) != kDashes.end();
	}

	[[nodiscard]] constexpr bool IsSeparator(char c) noexcept
	{
		return c == '-' || c == '_' || c == ' ' || c == '.';
	}

	[[nodiscard]] std::string Folded(std::string_view text)
	{
		std::string out(text);
		std::transform(out.begin(), out.end(), out.begin(), FoldAscii);
		return out;
	}

	// The letters of a name without the separators a player may write for one another.
	[[nodiscard]] std::string Letters(std::string_view folded)
	{
		std::string out;
		std::copy_if(folded.begin(), folded.end(), std::back_inserter(out), [](char c) { return !IsSeparator(c); });
		return out;
	}

	// A name as it is compared: ASCII folded to lower case, each dash as "-", and
	// the dashes it had, in the order they first come. Nothing for a name with any
	// other letter: no such name is the custom file's written another way.
	struct FoldedName
	{
		std::string folded;
		std::vector<char32_t> dashes;
	};

	[[nodiscard]] std::optional<FoldedName> FoldName(std::string_view utf8)
	{
		FoldedName name;
		for (std::size_t i = 0; i < utf8.size();) {
			const auto byte = static_cast<unsigned char>(utf8[i]);
			if (byte >= 0x20 && byte <= 0x7E) {
				name.folded += FoldAscii(static_cast<char>(byte));
				++i;
				continue;
			}
			std::size_t length = 1;
			const auto c = DecodeUtf8(utf8.substr(i), length);
			if (!c || !IsDash(*c)) {
				return std::nullopt;
			}
			name.folded += '-';
			if (std::find(name.dashes.begin(), name.dashes.end(), *c) == name.dashes.end()) {
				name.dashes.push_back(*c);
			}
			i += length;
		}
		return name;
	}

	// A browser saves a second download of a file as "name (1).toml" (Firefox as
	// "name(1).toml"), the number before the last ending: "(digits)" at the end.
	[[nodiscard]] std::size_t CopyNumberLength(std::string_view stem) noexcept
	{
		if (stem.size() < 3 || stem.back() != ')') {
			return 0;
		}
		std::size_t open = stem.size() - 1;
		while (open > 0 && stem[open - 1] >= '0' && stem[open - 1] <= '9') {
			--open;
		}
		return open > 0 && open < stem.size() - 1 && stem[open - 1] == '(' ? stem.size() - open + 1 : 0;
	}

	struct Endings
	{
		std::string_view stem;  // the name without them, folded
		std::size_t count = 0;  // of the endings alone, not of the copy numbers
		bool hidden = false;    // the name ends in an ending Explorer may hide
		std::string_view last;  // that ending as written
	};

	// Endings and copy numbers taken off the end of a name, in any order and any
	// number. `written` ends in the same ASCII as `folded`, so each is found at the
	// same distance from the end of both.
	[[nodiscard]] Endings StripEndings(std::string_view folded, std::string_view written) noexcept
	{
		Endings endings{ folded, 0, false, {} };
		bool first = true;
		for (bool found = true; found;) {
			found = false;
			for (const auto ending : kEndings) {
				if (endings.stem.size() > ending.size() && endings.stem.ends_with(ending)) {
					if (first) {
						const std::size_t fromEnd = folded.size() - (endings.stem.size() - ending.size());
						endings.last = written.substr(written.size() - fromEnd, ending.size());
						endings.hidden = true;
					}
					++endings.count;
					endings.stem.remove_suffix(ending.size());
					first = false;
					found = true;
				}
			}
			if (const std::size_t copy = CopyNumberLength(endings.stem); copy > 0) {
				endings.stem.remove_suffix(copy);
				while (!endings.stem.empty() && endings.stem.back() == ' ') {
					endings.stem.remove_suffix(1);
				}
				first = false;
				found = true;
			}
		}
		// Explorer shows "quiet-lobby-kit_custom.toml.txt" as the right name.
		endings.hidden = endings.hidden && (endings.count > 1 || Folded(endings.last) == ".txt");
		return endings;
	}

	// What a name is beside the plugin: the custom file itself (Windows opens it by
	// its name in any case), that file misnamed, or something else.
	enum class Kind
	{
		other,
		custom,
		misnamed,
	};

	class CustomName
	{
	public:
		explicit CustomName(std::string_view name) :
			_name(name), _folded(Folded(name)), _letters(Letters(StripEndings(_folded, name).stem))
		{}

		[[nodiscard]] std::string_view name() const noexcept { return _name; }

		// Every name with the custom file's letters in their order, whatever lies
		// between them: "*q*u*i*...*m*".
		[[nodiscard]] std::string Pattern() const
		{
			std::string pattern = "*";
			for (const char letter : _letters) {
				pattern += letter;
				pattern += '*';
			}
			return pattern;
		}

		// Without a copy: most names in a full folder differ from the custom
		// file's in their first letter, so this is all they cost.
		template <class Char>
		[[nodiscard]] bool MayBe(std::basic_string_view<Char> name) const noexcept
		{
			std::size_t matched = 0;
			for (const Char unit : name) {
				if (matched == _letters.size()) {
					return true;
				}
				const auto c = static_cast<unsigned long>(unit);
				if (c < 0x80 && IsSeparator(static_cast<char>(c))) {
					continue;
				}
				// A dash, or a byte of one in UTF-8, is a separator as far as this
				// can tell; the full look decides.
				if (c >= 0x80) {
					continue;
				}
				if (FoldAscii(static_cast<char>(c)) != _letters[matched++]) {
					return false;
				}
			}
			return matched == _letters.size() && !_letters.empty();
		}

		[[nodiscard]] Kind Classify(std::string_view utf8, const std::optional<FoldedName>& name) const
		{
			if (!name || _letters.empty()) {
				return Kind::other;
			}
			if (name->dashes.empty() && name->folded == _folded) {
				return Kind::custom;
			}
			return Letters(StripEndings(name->folded, utf8).stem) == _letters ? Kind::misnamed : Kind::other;
		}

	private:
		std::string_view _name;
		std::string _folded;
		std::string _letters;
	};

	// A file name as the system gives it, in UTF-8 when every letter is ASCII or
	// one of the dashes: no other name is the custom file's written another way.
	[[maybe_unused, nodiscard]] std::optional<std::string> Utf8Name(std::string_view name)
	{
		return std::string(name);
	}

	[[maybe_unused, nodiscard]] std::optional<std::string> Utf8Name(std::wstring_view name)
	{
		std::string out;
		for (const wchar_t unit : name) {
			const auto c = static_cast<char32_t>(unit);
			if (c >= 0x20 && c <= 0x7E) {
				out += static_cast<char>(c);
			} else if (IsDash(c)) {
				AppendUtf8(out, c);
			} else {
				return std::nullopt;
			}
		}
		return out;
	}

	// Names are short, but a folder on another system may hold one of any length;
	// a dash is never cut in two.
	[[nodiscard]] std::string Shown(std::string_view name)
	{
		constexpr std::size_t kShown = 64;
		if (name.size() <= kShown) {
			return std::string(name);
		}
		std::size_t cut = kShown;
		while (cut > 0 && IsUtf8Continuation(name[cut])) {
			--cut;
		}
		return std::string(name.substr(0, cut)) + "...";
	}

	// "the dash U+2010", "the dashes U+2010 and U+2013": the letter the player
	// cannot tell from "-" by looking, so that the line says what differs.
	[[nodiscard]] std::string Dashes(const std::vector<char32_t>& dashes)
	{
		std::string text = dashes.size() == 1 ? "the dash" : "the dashes";
		for (std::size_t i = 0; i < dashes.size(); ++i) {
			text += i == 0 ? " " : i + 1 == dashes.size() ? " and " : ", ";
			text += fmt::format("U+{:04X}", static_cast<std::uint32_t>(dashes[i]));
		}
		return text;
	}

	[[nodiscard]] std::string Line(std::string_view name, const CustomName& custom, FileState customState)
	{
		const bool customThere = customState != FileState::missing && customState != FileState::folder;
		const auto folded = FoldName(name);
		const std::string dashes = folded && !folded->dashes.empty() ? Dashes(folded->dashes) + ", not the keyboard's -" : "";
		if (customThere) {
			return fmt::format("{} is not read, so none of it counts: only {} is read, which is there too{}", Shown(name), custom.name(),
				dashes.empty() ? "" : " (its name has " + dashes + ")");
		}
		const auto endings = StripEndings(folded ? std::string_view(folded->folded) : std::string_view(), name);
		std::vector<std::string> why;
		if (endings.hidden) {
			why.push_back(fmt::format("Windows may hide its ending {}", endings.last));
		}
		if (!dashes.empty()) {
			why.push_back("its name has " + dashes);
		}
		if (customState == FileState::folder) {
			why.push_back(fmt::format("first move away the folder named {}", custom.name()));
		}
		std::string reasons;
		for (const auto& reason : why) {
			reasons += (reasons.empty() ? " (" : "; ") + reason;
		}
		return fmt::format("{} is not read, so none of it counts: rename it {}{}", Shown(name), custom.name(), reasons.empty() ? "" : reasons + ")");
	}

}

std::optional<std::string> DescribeMisnamedCustomFile(std::string_view name, std::string_view customName, FileState customState)
{
	const CustomName custom(customName);
	if (custom.Classify(name, FoldName(name)) != Kind::misnamed) {
		return std::nullopt;
	}
	return Line(name, custom, customState);
}

std::vector<std::string> DescribeMisnamedCustomFiles(const std::filesystem::path& folder, std::string_view customName, FileState customState)
{
	// A line a player may be glad of, never a reason to stop: any failure to list
	// the folder or read a name costs that line and nothing else.
	try {
		const CustomName custom(customName);
		// Names first, and only the few the system finds with the custom file's
		// letters in them: whether an entry is a folder costs a look of its own.
		const auto files = ListFiles(folder, custom.Pattern(), kMostEntriesLooked, [&custom](ListedName name) { return custom.MayBe(name); });
		if (!files) {
			return {};
		}
		std::vector<std::string> misnamed;
		for (const auto& file : files->names) {
			const auto utf8 = Utf8Name(file);
			if (utf8 && custom.Classify(*utf8, FoldName(*utf8)) == Kind::misnamed) {
				misnamed.push_back(*utf8);
			}
		}
		std::sort(misnamed.begin(), misnamed.end());
		std::vector<std::string> lines;
		for (std::size_t i = 0; i < misnamed.size() && i < kMistakesListedPerFile; ++i) {
			if (auto line = DescribeMisnamedCustomFile(misnamed[i], customName, customState)) {
				lines.push_back(std::move(*line));
			}
		}
		if (misnamed.size() > kMistakesListedPerFile) {
			const auto unlisted = misnamed.size() - kMistakesListedPerFile;
			// Past the most entries looked at there may be more of them.
			lines.push_back(fmt::format("{}{} more {} named like {} {} not read either", files->stopped ? "at least " : "", unlisted,
				unlisted == 1 ? "file" : "files", customName, unlisted == 1 ? "is" : "are"));
		}
		return lines;
	} catch (...) {
		return {};
	}
}
