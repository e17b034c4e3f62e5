// The shared offset table outlives no process but is shared by all: a table that
// already exists is attached to without reading the file's entries, a table too
// small for the file ends the game, and two games starting together both work.
// These tests run alone, as any other run of the plugin would meet their table.

#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include <windows.h>

#include "FaultRuns.h"
#include "REL/ID/IDDatabase.h"
#include "SFSE/WindowsHandles.h"

namespace
{
	using faults::Bytes;

	constexpr const wchar_t* kTableName = L"QuietLobbyKit-Offsets-v2-1-7-36-0-1";

	// The address library the stand-in writes for itself, as its own runs use it.
	Bytes StandinLibrary()
	{
		const auto run = standin::Run({ .args = { "--no-plugin" }, .folder = "faults-standin-library" });
		const auto bytes = standin::ReadFile(run.folder / "Data/SFSE/Plugins/versionlib-1-7-36-0-1.bin");
		return bytes ? Bytes(bytes->begin(), bytes->end()) : Bytes{};
	}
}

TEST(SharedTableFaults, ADamagedFileIsNotReadWhileTheTableExists)
{
	// This process builds the table from the stand-in's own file, as another plugin
	// in the game would, and holds it while the game starts with a damaged file of
	// the same version and count.
	const auto own = StandinLibrary();
	ASSERT_GT(own.size(), faults::kHeaderSize);
	const auto ownPath = standin::RunsFolder() / "faults-standin-library/Data/SFSE/Plugins/versionlib-1-7-36-0-1.bin";
	REL::IDDatabase holder;
	holder.set_platform(REL::IDDatabase::Platform::microsoft_store);
	ASSERT_TRUE(holder.load_file(ownPath.wstring(), REL::Version(1, 7, 36, 0), false));

	const Bytes header(own.begin(), own.begin() + static_cast<std::ptrdiff_t>(faults::kHeaderSize));
	struct Case
	{
		const char* what;
		Bytes library;
	};
	const std::vector<Case> cases = {
		{ "no entries after the header", header },
		{ "identifier code 8 at the first entry", [&] { auto b = header; b.push_back(0x08); b.resize(b.size() + 3); return b; }() },
		{ "the entries cut in half", Bytes(own.begin(), own.begin() + static_cast<std::ptrdiff_t>(own.size() / 2)) },
		{ "pointer size 0 under scaled entries", [&] { auto b = own; faults::Put32(b, faults::kPointerSizeAt, 0); return b; }() },
	};
	for (const auto& c : cases) {
		SCOPED_TRACE(c.what);
		faults::ExpectWorked(faults::Run({ .library = c.library }));
	}
}

TEST(SharedTableFaults, ATableTooSmallForTheFileEndsTheGame)
{
	// Several pages of entries: a mapping has at least one page whatever it asks for.
	auto pairs = faults::PublishedPairs();
	for (std::uint64_t id = 1; id <= 1000; ++id) {
		pairs.push_back({ 1000000 + id, 0x1000 + 8 * id });
	}
	const SFSE::unique_handle small(::CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, 16, kTableName));
	ASSERT_TRUE(small);
	const auto run = faults::Run({ .library = addrlib::encode(REL::Version(1, 7, 36, 0), "Starfield.exe", 8, pairs) });
	faults::ExpectFatal(run, faults::Place::database, std::string(faults::kMappingFailed));
}

TEST(SharedTableFaults, TwoGamesStartingAtOnceBothWork)
{
	// Neither finds a table: one builds it while the other waits for it, or both
	// race to build it; either way both end up with the same addresses.
	for (int round = 0; round < 3; ++round) {
		SCOPED_TRACE(round);
		standin::RunResult first;
		standin::RunResult second;
		std::thread other([&] { second = standin::Run({ .folder = "faults-together-b-" + std::to_string(round) }); });
		first = standin::Run({ .folder = "faults-together-a-" + std::to_string(round) });
		other.join();
		for (const auto* run : { &first, &second }) {
			faults::ExpectWorked(*run);
		}
		EXPECT_EQ(first.ChildrenAfter(), second.ChildrenAfter());
		EXPECT_EQ(first.Lines("game: ReadMember"), second.Lines("game: ReadMember"));
		EXPECT_EQ(first.Lines("report: release"), second.Lines("report: release"));
	}
}
