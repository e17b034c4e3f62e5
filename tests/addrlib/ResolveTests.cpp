// Resolution in a process of its own: this program stands for the game (its
// version resource says 1.14.876.5), so the first resolution loads the address
// library from Data\SFSE\Plugins below the working folder, as in the game.

#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include <windows.h>

#include "Fixtures.h"
#include "REL/AddressId.h"
#include "REL/ID/IDDatabase.h"
#include "REL/ID/Messages.h"
#include "REL/Module.h"
#include "ReportFile.h"
#include "SFSE/WindowsHandles.h"
#include "StandinDriver.h"

namespace
{
	using addrlib::Pair;
	using REL::IDDatabase;

	const REL::Version gameVersion(1, 14, 876, 5);
	const std::vector<Pair> pairs = { { 57289, 0x1230 }, { 57291, 0x4560 }, { 57293, 0x7890 }, { 885862, 0x5A0000 } };

	// Not Steam (no steam_api64 is loaded here): the file carries the "-1" suffix.
	std::filesystem::path write_library(const std::filesystem::path& game)
	{
		const auto file = game / "Data" / "SFSE" / "Plugins" / "versionlib-1-14-876-5-1.bin";
		fixture::write(file, fixture::encoded(gameVersion, pairs));
		return file;
	}

	// The library is looked up below the working folder, so a test has to enter its game folder.
	// The destructor goes back even when a failed ASSERT returns early.
	class WorkingFolder
	{
	public:
		explicit WorkingFolder(const std::filesystem::path& folder) :
			_previous(std::filesystem::current_path())
		{
			std::filesystem::current_path(folder);
		}
		~WorkingFolder() { std::filesystem::current_path(_previous); }

	private:
		std::filesystem::path _previous;
	};
}

// Must run first in this program: it makes the process's first resolution.
TEST(AddressResolution, FirstResolutionsOnManyThreadsLoadOnceAndAgree)
{
	ASSERT_EQ(REL::Module::process_image().version(), gameVersion);
	fixture::TempDir game;
	write_library(game.path());
	// Declared after game and so destroyed before it: the process has left the folder by the time
	// game's destructor runs.
	const WorkingFolder inGame(game.path());
	// With a table already loaded, the threads below would not be racing for the first load and
	// the test would show nothing.
	ASSERT_EQ(IDDatabase::get().load_count(), 0u);

	constexpr std::size_t threads = 8;
	fixture::StartGate start(threads);
	// Sized before the threads start, so each one writes its own element without a lock and
	// without a reallocation.
	std::vector<std::uint64_t> addresses(threads);
	std::vector<std::thread> workers;
	for (std::size_t i = 0; i < threads; ++i) {
		workers.emplace_back([&, i] {
			start.arrive_and_wait();
			addresses[i] = REL::AddressId(57291).resolve();
		});
	}
	for (auto& worker : workers) {
		worker.join();
	}

	const std::uint64_t base = REL::Module::process_image().base();
	for (std::size_t i = 0; i < threads; ++i) {
		EXPECT_EQ(addresses[i], base + 0x4560) << "thread " << i;
	}
	EXPECT_EQ(IDDatabase::get().load_count(), 1u);
	EXPECT_LE(IDDatabase::get().unpack_count(), 1u);
	EXPECT_EQ(IDDatabase::get().platform(), IDDatabase::Platform::microsoft_store);

	// Later resolutions use the loaded table and never load again.
	EXPECT_EQ(REL::AddressId(57291).resolve(), base + 0x4560);
	EXPECT_EQ(REL::AddressId(885862).resolve(), base + 0x5A0000);
	EXPECT_EQ(REL::AddressId(57289).resolve(), base + 0x1230);
	EXPECT_EQ(IDDatabase::get().load_count(), 1u);

	// OpenFileMappingW creates nothing. It succeeds only while a mapping of this name exists, so a
	// null handle would mean that the load left no shared table.
	const SFSE::unique_handle table(::OpenFileMappingW(FILE_MAP_READ, FALSE, L"QuietLobbyKit-Offsets-v2-1-14-876-5-1-layout4"));
	EXPECT_TRUE(table);
}

TEST(AddressResolution, FileNameFollowsTheGameVersionAndPlatform)
{
	fixture::TempDir game;
	const auto file = write_library(game.path());
	const WorkingFolder inGame(game.path());
	// A database of its own, not IDDatabase::get(), so a table loaded by an earlier test has no
	// part in the result.
	IDDatabase db;
	EXPECT_EQ(std::filesystem::path(db.addresslib_filename()), std::filesystem::current_path() / "Data\\SFSE\\Plugins\\versionlib-1-14-876-5-1.bin");
	EXPECT_EQ(db.platform(), IDDatabase::Platform::microsoft_store);
}

TEST(AddressResolution, FatalFailuresEndTheProcessWithExitCode1)
{
	const fixture::TempDir shared("resolve");
	struct Case
	{
		const char* what;
		bool withLibrary;
		std::uint64_t id;
		std::string message;  // after the game folder's path is known
	};
	const auto gameWith = shared.path() / "with";
	const auto gameWithout = shared.path() / "without";
	// This folder has to exist even without a library, or the child's current_path call would
	// throw before anything is resolved.
	std::filesystem::create_directories(gameWithout);
	write_library(gameWith);
	const auto expectedPath = gameWithout / "Data\\SFSE\\Plugins\\versionlib-1-14-876-5-1.bin";
	// 885863 is one past the largest id in the library and 1 lies below its smallest, 57289, so
	// the lookup is tried beyond both ends.
	const Case cases[] = {
		{ "no address library file", false, 57291, REL::database::messages::file_not_found(expectedPath.string()) },
		{ "an id above the table's", true, 885863, REL::database::messages::id_not_found(885863) },
		{ "an id below the table's", true, 1, REL::database::messages::id_not_found(1) },
	};
	for (std::size_t row = 0; row < std::size(cases); ++row) {
		const auto& c = cases[row];
		SCOPED_TRACE(c.what);
		const ReportFile report(shared.path() / ("report" + std::to_string(row) + ".txt"));
		// A fatal failure ends the process, so each row gets a child of its own. capture comes
		// before the folder change and the resolution, so the report file is open when the failure
		// is logged.
		const auto child = standin::RunInChild(std::to_string(row), [&] {
			report.capture();
			std::filesystem::current_path(c.withLibrary ? gameWith : gameWithout);
			(void)REL::AddressId(c.id).resolve();
		});
		EXPECT_EQ(child.exitCode, 1u) << child.Describe();
		// The text is compared whole, and the sink puts nothing between records, so one further
		// record from the child would fail the row as well.
		EXPECT_EQ(report.text(), "src/REL/ID/IDDatabase.cpp\t" + c.message);
	}
}
