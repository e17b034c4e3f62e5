// Address library files as downloads and disk faults leave them: each one the
// plugin cannot use ends the game with its own message before the game is
// touched; each one it can use, however odd, lets it do its job.

#include <algorithm>
#include <functional>
#include <regex>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "FaultRuns.h"
#include "REL/ID/Format.h"

namespace
{
	using faults::Bytes;
	using faults::Place;

	Bytes Encode(const REL::Version& version, const std::vector<addrlib::Pair>& pairs, std::uint32_t pointerSize = 8,
		std::string_view name = "Starfield.exe")
	{
		return addrlib::encode(version, name, pointerSize, pairs);
	}

	const REL::Version kGame(1, 7, 36, 0);

	Bytes WithCount(Bytes bytes, std::uint32_t count)
	{
		faults::Put32(bytes, faults::kCountAt, count);
		return bytes;
	}

	Bytes Cut(const Bytes& bytes, std::size_t size)
	{
		return Bytes(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(size));
	}

	// The published pairs with the type byte of one entry replaced.
	Bytes WithType(std::size_t entry, std::uint8_t type)
	{
		const auto& pairs = faults::PublishedPairs();
		const auto before = Encode(kGame, std::vector<addrlib::Pair>(pairs.begin(), pairs.begin() + static_cast<std::ptrdiff_t>(entry)));
		auto bytes = faults::GoodLibrary();
		bytes.at(before.size()) = type;
		return bytes;
	}

	std::vector<addrlib::Pair> Without(std::uint64_t id)
	{
		auto pairs = faults::PublishedPairs();
		std::erase_if(pairs, [&](const addrlib::Pair& pair) { return pair.id == id; });
		return pairs;
	}

	// A first absolute entry, then a scaled one: meaningless with pointer size 0.
	Bytes ScaledWithPointerSizeZero()
	{
		auto bytes = Encode(kGame, {}, 0);
		faults::Put32(bytes, faults::kCountAt, 2);
		bytes.push_back(0x00);
		for (int i = 0; i < 8; ++i) {
			bytes.push_back(i == 0 ? 0x10 : 0x00);
		}
		for (int i = 0; i < 8; ++i) {
			bytes.push_back(i == 1 ? 0x10 : 0x00);
		}
		bytes.insert(bytes.end(), { 0x92, 0x05 });
		return bytes;
	}

	// A table of some megabytes: the size of a real file's, a thousand pages of
	// the shared table.
	constexpr std::size_t kLargeTableBytes = std::size_t{ 4 } << 20;

	// The published pairs and enough more after them for a table of several
	// megabytes, as a real file's, whose pages the helper thread touches ahead of
	// the decoder for long. Every added entry is one byte long, the last one included.
	std::vector<addrlib::Pair> LargePairs()
	{
		auto pairs = faults::PublishedPairs();
		const std::uint64_t first = pairs.back().id + 1;
		const std::size_t added = kLargeTableBytes / sizeof(REL::database::Pair) + 1000;
		for (std::uint64_t i = 0; i < added; ++i) {
			pairs.push_back({ first + i, 0x800000 + 8 * i });
		}
		return pairs;
	}

	Bytes LargeLibrary()
	{
		return Encode(kGame, LargePairs());
	}

	// A file of exactly count entries whose last and largest id is one the plugin
	// resolves, the settings store's 885862: the other three of its ids first, then
	// one-byte filler entries between them and it.
	Bytes LibraryEndingWithTheStore(std::size_t count)
	{
		const auto published = [](std::uint64_t id) {
			const auto& pairs = faults::PublishedPairs();
			return *std::find_if(pairs.begin(), pairs.end(), [&](const addrlib::Pair& pair) { return pair.id == id; });
		};
		std::vector<addrlib::Pair> pairs{ published(57289), published(57291), published(57293) };
		for (std::uint64_t filler = 100000; pairs.size() + 1 < count; ++filler) {
			pairs.push_back({ filler, 0x800000 + 8 * filler });
		}
		pairs.push_back(published(885862));
		return Encode(kGame, pairs);
	}

	// The published pairs and one more after them.
	std::vector<addrlib::Pair> With(addrlib::Pair last)
	{
		auto pairs = faults::PublishedPairs();
		pairs.push_back(last);
		return pairs;
	}

	// Ids 1 to count, then one more.
	std::vector<addrlib::Pair> Dense(std::uint64_t count, addrlib::Pair last)
	{
		std::vector<addrlib::Pair> pairs;
		for (std::uint64_t id = 1; id <= count; ++id) {
			pairs.push_back({ id, 0x1000 + 8 * id });
		}
		pairs.push_back(last);
		return pairs;
	}

	struct FatalCase
	{
		const char* what;
		faults::LibraryRun run;
		Place place;
		std::function<std::string(const std::string& path)> message;
		std::string advice{ faults::kReinstallLibrary };
	};
}

TEST(AddressLibraryFaults, EachUnusableFileEndsTheGameWithItsMessage)
{
	const auto good = faults::GoodLibrary();
	const auto published = static_cast<std::uint32_t>(faults::PublishedPairs().size());
	const auto says = [](std::string_view text) { return [text = std::string(text)](const std::string&) { return text; }; };
	const auto locate = [](bool steam) { return [steam](const std::string& path) { return faults::LocateFailed(path, steam); }; };
	const auto damaged = faults::DamagedLibrary(false);
	// Spelled by code point, so that the name is the one the rows claim whatever
	// the compiler makes of escapes in narrow literals.
	const auto frenchAndRussian = faults::Utf8(L"AddressLibraryFaults-\u00C9ditions-\u0418\u0433\u0440\u044B");
	// A game folder as deep as Windows starts a program in, named with blanks,
	// accents, Cyrillic and Chinese, on the Wine prefix's own drive so that its
	// length owes nothing to the clone's folder: the file's path is longer than a
	// box line wherever the tree is, and the box shows it shortened.
	std::wstring deep = L"C:\\Projets de d\u00E9veloppement \u2014 \u041F\u0440\u043E\u0435\u043A\u0442\u044B \u5F00\u53D1";
	while (deep.size() < 210) {
		deep += L"\\dossier tr\u00E8s long \u00F7 \u0434\u043B\u0438\u043D\u043D\u0430\u044F \u043F\u0430\u043F\u043A\u0430 \u5F88\u957F";
	}
	deep += L"\\Starfield";
	const auto deepAndMixed = faults::Utf8(deep);

	const std::vector<FatalCase> cases = {
		{ "no file (Microsoft Store name)", { .library = std::nullopt }, Place::database, faults::FileNotFound, faults::InstallLibrary(false) },
		{ "no file (Steam name)", { .library = std::nullopt, .steam = true }, Place::database, faults::FileNotFound, faults::InstallLibrary(true) },
		{ "no file, in a game folder named in French and Russian", { .library = std::nullopt, .folder = frenchAndRussian, .installGame = true },
			Place::database, faults::FileNotFound, faults::InstallLibrary(false) },
		{ "no file, in a game folder of over 200 letters of four scripts", { .library = std::nullopt, .folder = deepAndMixed, .installGame = true },
			Place::database, faults::FileNotFound, faults::InstallLibrary(false) },
		{ "a file where the Plugins folder should be", { .library = std::nullopt, .files = { { "Data/SFSE/Plugins", "x" } } }, Place::database,
			faults::FileNotFound, faults::InstallLibrary(false) },
		{ "a folder in place of the file",
			{ .keepInPlace = true, .files = { { "Data/SFSE/Plugins/versionlib-1-7-36-0-1.bin/inside", "x" } } },
			Place::stream_header, says(faults::kOpenFailed), std::string(faults::kUnreadableFile) },
		{ "format 1", { .library = [&] { auto b = good; faults::Put32(b, 0, 1); return b; }() }, Place::database,
			[](const std::string&) { return faults::UnsupportedFormat(1); }, std::string(faults::kOtherKind) },
		{ "format 0xFFFFFFFF", { .library = [&] { auto b = good; faults::Put32(b, 0, 0xFFFFFFFF); return b; }() }, Place::database,
			[](const std::string&) { return faults::UnsupportedFormat(0xFFFFFFFF); }, std::string(faults::kOtherKind) },
		// The advice says which way the file is off and names the file to get.
		{ "a file for 1.7.33.0, older than the game", { .library = Encode(REL::Version(1, 7, 33, 0), faults::PublishedPairs()) },
			Place::database, [](const std::string&) { return faults::VersionMismatch("1.7.33.0"); },
			faults::ReplaceLibrary("1.7.33", "1.7.36", false) },
		{ "a file for 1.7.36.1 (Steam), the build part shown", { .library = Encode(REL::Version(1, 7, 36, 1), faults::PublishedPairs()), .steam = true },
			Place::database, [](const std::string&) { return faults::VersionMismatch("1.7.36.1"); },
			faults::ReplaceLibrary("1.7.36.1", "1.7.36", true) },
		{ "game 1.7.33 with the file for 1.7.36, newer than the game", { .library = good, .args = { "--game-version", "1.7.33" } },
			Place::database, [](const std::string&) { return faults::VersionMismatch("1.7.36.0"); },
			faults::ReplaceLibrary("1.7.36", "1.7.33", false) },
		{ "cut inside the first entry", { .library = Cut(good, faults::kHeaderSize + 1) }, Place::database, locate(false), damaged },
		{ "cut inside the last entry", { .library = Cut(good, good.size() - 1) }, Place::database, locate(false), damaged },
		{ "cut inside the header, in a game folder named in French and Russian",
			{ .library = Cut(good, 30), .folder = frenchAndRussian, .installGame = true }, Place::database, locate(false), damaged },
		{ "cut inside the header, in a game folder of over 200 letters of four scripts",
			{ .library = Cut(good, 30), .folder = deepAndMixed, .installGame = true }, Place::database, locate(false), damaged },
		{ "cut inside the last entry (Steam)", { .library = Cut(good, good.size() - 1), .steam = true }, Place::database, locate(true), faults::DamagedLibrary(true) },
		{ "one entry more counted than written", { .library = WithCount(good, published + 1) }, Place::database, locate(false), damaged },
		{ "a count far larger than the file", { .library = WithCount(good, 0xFFFFFFFF) }, Place::database, locate(false), damaged },
		{ "identifier code 8 at the first entry", { .library = WithType(0, 0x08) }, Place::database, says(faults::kUnhandledType) },
		{ "identifier code 15, scaled, at the first entry", { .library = WithType(0, 0xFF) }, Place::database, says(faults::kUnhandledType) },
		{ "identifier code 10 at the last entry", { .library = WithType(published - 1, 0x1A) }, Place::database, says(faults::kUnhandledType) },
		{ "identifier code 9 in the middle", { .library = WithType(published / 2, 0x89) }, Place::database, says(faults::kUnhandledType) },
		{ "pointer size 0 with a scaled entry", { .library = ScaledWithPointerSizeZero() }, Place::database, says(faults::kZeroPointerSize) },
		// Cut to 32 bits, the id would be the settings store's and the offset the
		// store's own: refused with the value, never cut.
		{ "an id above 32 bits after the published ones", { .library = Encode(kGame, With({ (std::uint64_t{ 1 } << 32) + 885862, 0x5921f58 })) },
			Place::database, says(fmt::format("Address library entry {} has the id 4295853158, above 4294967295, the largest this "
				"plugin's offset table holds, so the file cannot be used.", published + 1)), std::string(faults::kOtherKind) },
		{ "an offset above 32 bits after the published ones", { .library = Encode(kGame, With({ 12345, 0x105921f58 })) }, Place::database,
			says(fmt::format("Address library entry {} has the offset 0x105921f58, above 0xfffffffe, the largest this plugin's offset "
				"table holds, so the file cannot be used.", published + 1)), std::string(faults::kOtherKind) },
		{ "the offset 0xffffffff in a table of ids 1 to 3001", { .library = Encode(kGame, Dense(3000, { 3001, 0xFFFFFFFF })) }, Place::database,
			says("Address library entry 3001 has the offset 0xffffffff, above 0xfffffffe, the largest this plugin's offset table holds, so "
				"the file cannot be used."), std::string(faults::kOtherKind) },
		{ "identifier code 8 at the first entry of a table of several megabytes",
			{ .library = [] { auto b = LargeLibrary(); b.at(faults::kHeaderSize) = 0x08; return b; }() }, Place::database, says(faults::kUnhandledType) },
		{ "identifier code 8 at the last entry of a table of several megabytes",
			{ .library = [] { auto b = LargeLibrary(); b.back() = 0x08; return b; }() }, Place::database, says(faults::kUnhandledType) },
		{ "a table of several megabytes cut inside its last entry", { .library = [] { auto b = LargeLibrary(); b.pop_back(); return b; }() },
			Place::database, locate(false), damaged },
		{ "a file without 885862", { .library = Encode(kGame, Without(885862)) }, Place::database,
			[](const std::string&) { return faults::IdNotFound(885862); } },
		{ "a header that counts no entries", { .library = Encode(kGame, {}) }, Place::database, locate(false), damaged },
		{ "a header that counts no entries, entries after it", { .library = WithCount(good, 0) }, Place::database, locate(false), damaged },
	};
	for (const auto& c : cases) {
		SCOPED_TRACE(c.what);
		const auto run = faults::Run(c.run);
		faults::ExpectFatal(run, c.place, c.message(faults::LibraryPath(run, c.run.steam)), c.advice);
	}
}

TEST(AddressLibraryFaults, HeaderCutAtAnyByteNamesTheFile)
{
	// From the empty file to a whole header with no entry after it.
	const auto good = faults::GoodLibrary();
	for (std::size_t size = 0; size <= faults::kHeaderSize; ++size) {
		SCOPED_TRACE(fmt::format("the first {} bytes", size));
		const auto run = faults::Run({ .library = Cut(good, size) });
		faults::ExpectFatal(run, Place::database, faults::LocateFailed(faults::LibraryPath(run, false), false), faults::DamagedLibrary(false));
	}
}

// Tables whose entries end exactly on a page of the shared table, and one entry
// either side, of one page and of megabytes, which the helper thread touches
// ahead of the decoder: the last entry must lie inside the mapped view, or the game does not
// get through its start. Mapping rounds up to whole pages, so only these counts
// show a table sized a little short. For the counts of a page the largest id is
// too high for a direct index, so they are tables of pairs; the last two counts
// are the one before and the first that leave the index room for it.
TEST(AddressLibraryFaults, ATableEndingOnAPageBoundaryResolvesItsLastId)
{
	constexpr std::size_t perPage = 4096 / sizeof(REL::database::Pair);
	constexpr std::size_t large = kLargeTableBytes / sizeof(REL::database::Pair);
	static_assert(large % perPage == 0);
	constexpr std::size_t indexFrom = 885862 / 2 + 1;
	static_assert(REL::database::index_capacity(indexFrom) > 885862 && REL::database::index_capacity(indexFrom - 1) <= 885862);
	for (const std::size_t count : { perPage - 1, perPage, perPage + 1, large - 1, large, large + 1,
			 indexFrom - 1, indexFrom }) {
		SCOPED_TRACE(fmt::format("{} entries", count));
		faults::ExpectWorked(faults::Run({ .library = LibraryEndingWithTheStore(count) }));
	}
}

TEST(AddressLibraryFaults, OddFilesTheReaderCanUseStillWork)
{
	const auto& pairs = faults::PublishedPairs();
	auto reversed = pairs;
	std::reverse(reversed.begin(), reversed.end());
	auto largeFalling = LargePairs();
	std::reverse(largeFalling.begin(), largeFalling.end());
	auto repeated = pairs;
	repeated.insert(repeated.begin(), { { 12345, 0x10 }, { 12345, 0x20 } });

	struct Case
	{
		const char* what;
		faults::LibraryRun run;
	};
	const std::vector<Case> cases = {
		{ "the published pairs alone", { .library = faults::GoodLibrary() } },
		{ "the published pairs alone (Steam)", { .library = faults::GoodLibrary(), .steam = true } },
		{ "version fields with bits above the low 16", { .library = [] { auto b = faults::GoodLibrary(); faults::Put32(b, 4, 0x00010001); return b; }() } },
		{ "pointer size 0 without a scaled entry", { .library = Encode(kGame, pairs, 0) } },
		{ "pointer size 3", { .library = Encode(kGame, pairs, 3) } },
		{ "bytes after the last entry", { .library = [] { auto b = faults::GoodLibrary(); b.insert(b.end(), 64, 0x08); return b; }() } },
		{ "a name of 300 bytes", { .library = Encode(kGame, pairs, 8, std::string(300, 'N')) } },
		{ "ids in falling order", { .library = Encode(kGame, reversed) } },
		{ "an id given twice", { .library = Encode(kGame, repeated) } },
		{ "a table of several megabytes", { .library = LargeLibrary() } },
		{ "a table of several megabytes, ids in falling order", { .library = Encode(kGame, largeFalling) } },
	};
	for (const auto& c : cases) {
		SCOPED_TRACE(c.what);
		faults::ExpectWorked(faults::Run(c.run));
	}
}

// Windows refusing the look at whether the file is there (a folder's permissions,
// an antivirus) is not a missing file: the settings edit that asked for the first
// address fails, and the box's advice must be one that gets the player's game
// started, which the second run follows.
TEST(AddressLibraryFaults, ASettingsEditThatFailsEndsTheGameWithAdviceThatWorks)
{
	const std::string advice = "Please report this with the log; until it is fixed, set Enable = false under [MainMenu] in "
							   "quiet-lobby-kit_custom.toml, or remove the plugin.";
	const auto run = faults::Run({ .library = faults::GoodLibrary(), .args = { "--deny-addrlib-lookup" } });
	ASSERT_TRUE(run.Has("standin: addrlib-lookup-denied slots=1")) << run.Describe();
	EXPECT_EQ(run.exitCode, 1u) << run.Describe();
	const auto box = run.Box();
	ASSERT_TRUE(box) << run.Describe();
	EXPECT_EQ(box->first, "quiet-lobby-kit.dll");
	const std::string message = "failed to edit the game's settings: filesystem error: status: Permission denied [" +
								faults::LibraryPath(run, false) + "]";
	const std::regex where(R"(^main/main\.cpp\([0-9]+\): )");
	std::smatch match;
	ASSERT_TRUE(std::regex_search(box->second, match, where)) << box->second;
	EXPECT_EQ(box->second.substr(static_cast<std::size_t>(match.length(0))), test_support::AsTheBoxShowsIt(message) + "\n\n" + advice);
	EXPECT_EQ(run.LogMessages('C'), std::vector<std::string>{ message }) << run.logText;

	const auto off = faults::Run({ .library = faults::GoodLibrary(), .args = { "--deny-addrlib-lookup" },
		.customSettings = "[MainMenu]\nEnable = false\n" });
	faults::ExpectKept(off, { .delay = true, .intro = true, .motd = true, .bethesdaLogo = true, .gameLogo = true });
}
