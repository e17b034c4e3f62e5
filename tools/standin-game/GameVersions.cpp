/*
 * Holds fixed tables of host releases and new-generation games and answers lookups over them. A
 * release row ties a release to the one game it runs, the record flags it accepts and when it
 * looks for the address library. ParseVersion turns text into a version, which FindHostRelease can
 * then match against the rows. Both tables are constants, so the spans and pointers handed out
 * stay valid for the whole run.
 */
#include "GameVersions.h"

#include <iterator>
#include <string>

#include <fmt/format.h>

namespace standin
{
	namespace
	{
		constexpr std::uint32_t kSignatures = 1u << 0;
		constexpr std::uint32_t kAddressLibrary = 1u << 1;
		constexpr std::uint32_t kNewAddressLibrary = 1u << 2;
		// Structure flags are a separate set from the address flags above: the same bit values
		// mean other things, so the two must not be mixed.
		constexpr std::uint32_t kNoStructures = 1u << 0;
		constexpr std::uint32_t kShippedLayout = 1u << 1;
		constexpr std::uint32_t kLayout1886 = 1u << 2;
		constexpr std::uint32_t kLayout11470 = 1u << 3;

		constexpr std::uint32_t kAddress013 = kSignatures | kAddressLibrary;
		// Replaces the flag of value 2 with that of value 4, giving 5 where kAddress013 is 3. A
		// record with only flag 2 matches up to 0.2.16 (3 & 2 = 2) but not from 0.2.17 on (5 & 2 =
		// 0).
		constexpr std::uint32_t kAddress0217 = kSignatures | kNewAddressLibrary;
		constexpr std::uint32_t kStructure013 = kNoStructures | kShippedLayout;
		// Each later set keeps kNoStructures and swaps the layout bit, giving 3, 5 and 9, so a
		// newer group of releases does not accept an older layout.
		constexpr std::uint32_t kStructure020 = kNoStructures | kLayout1886;
		constexpr std::uint32_t kStructure0213 = kNoStructures | kLayout11470;

		constexpr REL::Version V(std::uint16_t major, std::uint16_t minor, std::uint16_t build)
		{
			return { major, minor, build, 0 };
		}

		// Each release runs the game its notes say "support for"; a release without
		// such a line keeps the game of the release before it.
		constexpr HostRelease kReleases[] = {
			{ V(0, 1, 0), V(1, 7, 23), 0, 0, LibraryCheck::never },
			{ V(0, 1, 1), V(1, 7, 29), 0, 0, LibraryCheck::never },
			{ V(0, 1, 2), V(1, 7, 29), 0, 0, LibraryCheck::never },
			{ V(0, 1, 3), V(1, 7, 33), kAddress013, kStructure013, LibraryCheck::whenIndependent },
			{ V(0, 1, 4), V(1, 7, 36), kAddress013, kStructure013, LibraryCheck::whenIndependent },
			{ V(0, 1, 5), V(1, 7, 36), kAddress013, kStructure013, LibraryCheck::whenIndependent },
			{ V(0, 1, 6), V(1, 8, 86), kAddress013, kStructure013, LibraryCheck::whenIndependent },
			{ V(0, 2, 0), V(1, 8, 86), kAddress013, kStructure020, LibraryCheck::always },
			{ V(0, 2, 1), V(1, 8, 88), kAddress013, kStructure020, LibraryCheck::always },
			{ V(0, 2, 2), V(1, 9, 51), kAddress013, kStructure020, LibraryCheck::always },
			{ V(0, 2, 3), V(1, 9, 67), kAddress013, kStructure020, LibraryCheck::always },
			{ V(0, 2, 4), V(1, 9, 71), kAddress013, kStructure020, LibraryCheck::always },
			{ V(0, 2, 5), V(1, 10, 31), kAddress013, kStructure020, LibraryCheck::always },
			{ V(0, 2, 6), V(1, 10, 32), kAddress013, kStructure020, LibraryCheck::always },
			{ V(0, 2, 7), V(1, 11, 36), kAddress013, kStructure020, LibraryCheck::always },
			{ V(0, 2, 8), V(1, 12, 30), kAddress013, kStructure020, LibraryCheck::always },
			{ V(0, 2, 9), V(1, 12, 32), kAddress013, kStructure020, LibraryCheck::always },
			{ V(0, 2, 10), V(1, 12, 36), kAddress013, kStructure020, LibraryCheck::always },
			{ V(0, 2, 11), V(1, 13, 61), kAddress013, kStructure020, LibraryCheck::always },
			{ V(0, 2, 12), V(1, 13, 61), kAddress013, kStructure020, LibraryCheck::always },
			{ V(0, 2, 13), V(1, 14, 70), kAddress013, kStructure0213, LibraryCheck::always },
			{ V(0, 2, 14), V(1, 14, 70), kAddress013, kStructure0213, LibraryCheck::always },
			{ V(0, 2, 15), V(1, 14, 70), kAddress013, kStructure0213, LibraryCheck::always },
			{ V(0, 2, 16), V(1, 14, 74), kAddress013, kStructure0213, LibraryCheck::always },
			{ V(0, 2, 17), V(1, 15, 216), kAddress0217, kStructure0213, LibraryCheck::always },
			{ V(0, 2, 18), V(1, 15, 222), kAddress0217, kStructure0213, LibraryCheck::always },
			{ V(0, 2, 19), V(1, 16, 236), kAddress0217, kStructure0213, LibraryCheck::always },
			{ V(0, 2, 20), V(1, 16, 242), kAddress0217, kStructure0213, LibraryCheck::always },
			{ V(0, 2, 21), V(1, 16, 244), kAddress0217, kStructure0213, LibraryCheck::always },
		};

		// Rows are filled by position, so the offsets must stay in the order of the struct's
		// fields. The games are those of releases 0.2.17 to 0.2.21.
		constexpr NewGenerationGame kNewGenerationGames[] = {
			{ V(1, 15, 216), 0x060D7398, 0x032CF320, 0x032CFB30, 0x032CEF20 },
			{ V(1, 15, 222), 0x060DC6C8, 0x032D2A60, 0x032D3270, 0x032D2660 },
			{ V(1, 16, 236), 0x06202A48, 0x033565A0, 0x03356DB0, 0x033561A0 },
			{ V(1, 16, 242), 0x06202C10, 0x033568C0, 0x033570D0, 0x033564C0 },
			{ V(1, 16, 244), 0x061FABE0, 0x033528A0, 0x033530B0, 0x033524A0 },
		};
	}

	std::string HostRelease::Text() const
	{
		return fmt::format("{}.{}.{}", release.major(), release.minor(), release.patch());
	}

	std::span<const HostRelease> HostReleases()
	{
		return kReleases;
	}

	const HostRelease* FindHostRelease(const REL::Version& release)
	{
		for (const auto& known : kReleases) {
			if (known.release == release) {
				return &known;
			}
		}
		return nullptr;
	}

	std::span<const NewGenerationGame> NewGenerationGames()
	{
		return kNewGenerationGames;
	}

	bool IsNewGeneration(const REL::Version& game) noexcept
	{
		// A plain threshold, not a table lookup: 1.15.217 counts as new generation although
		// kNewGenerationGames has no row for it.
		return game >= V(1, 15, 216);
	}

	std::optional<REL::Version> ParseVersion(std::wstring_view text)
	{
		REL::Version version;
		std::size_t part = 0;
		std::size_t position = 0;
		while (true) {
			const auto end = text.find(L'.', position);
			const auto piece = text.substr(position, end == std::wstring_view::npos ? std::wstring_view::npos : end - position);
			// Tested before version[part] is written, so a fifth part is never stored. An empty
			// piece covers empty text, "1..2" and a trailing dot. The limit of five digits keeps
			// value at 99999 or less, so it cannot overflow.
			if (part >= 4 || piece.empty() || piece.size() > 5) {
				return std::nullopt;
			}
			unsigned value = 0;
			for (const wchar_t c : piece) {
				if (c < L'0' || c > L'9') {
					return std::nullopt;
				}
				value = value * 10 + static_cast<unsigned>(c - L'0');
			}
			// Five digits can still exceed 16 bits: 65535 passes, while 65536 would become 0 in
			// the cast below.
			if (value > 0xFFFF) {
				return std::nullopt;
			}
			version[part++] = static_cast<std::uint16_t>(value);
			if (end == std::wstring_view::npos) {
				break;
			}
			position = end + 1;
		}
		return part >= 2 ? std::optional(version) : std::nullopt;
	}
}
