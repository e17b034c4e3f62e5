// The shared offset table outlives no process but is shared by all: a table that
// already exists is attached to without reading the file's entries, one that is
// not ours (another file's, too small, out of reach) is left alone, two games
// starting together both work, a game waits for the table another is building,
// and no game uses a table that its creator did not finish. These tests run alone, as any other run of the plugin
// would meet their table.

#include <algorithm>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include <windows.h>

#include "FaultRuns.h"
#include "Fixtures.h"
#include "PlantedTable.h"
#include "REL/ID/IDDatabase.h"
#include "SFSE/WindowsHandles.h"

namespace
{
	using faults::Bytes;

	constexpr const wchar_t* kTableName = L"QuietLobbyKit-Offsets-v2-1-7-36-0-1-layout4";

	// The address library the stand-in writes for itself, as its own runs use it.
	Bytes StandinLibrary()
	{
		const auto run = standin::Run({ .args = { "--no-plugin" }, .folder = "faults-standin-library" });
		const auto bytes = standin::ReadFile(run.folder / "Data/SFSE/Plugins/versionlib-1-7-36-0-1.bin");
		return bytes ? Bytes(bytes->begin(), bytes->end()) : Bytes{};
	}

	// The published pairs last, after a few thousand others: a table that holds the
	// first 60% of its entries lacks every id the plugin needs. Each other entry
	// takes four bytes, so the file cut there still seems to have room for all.
	Bytes PublishedLast()
	{
		std::vector<addrlib::Pair> pairs;
		for (std::uint64_t i = 0; i < 3000; ++i) {
			pairs.push_back({ 2000000 + 2 * i, 0x1000 + 0x1234 * i });
		}
		const auto& published = faults::PublishedPairs();
		pairs.insert(pairs.end(), published.begin(), published.end());
		return addrlib::encode(REL::Version(1, 7, 36, 0), "Starfield.exe", 8, pairs);
	}

	// A file that ends at 60% of its entries; its header still promises them all.
	Bytes CutAt60(const Bytes& whole)
	{
		return Bytes(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(whole.size() * 6 / 10));
	}

	// A run with the stand-in's own file, or with the given one, alongside others:
	// the test holds the stand-in's offset-table lock, and the runs share one log
	// file, so none reads it.
	standin::RunOptions Alongside(const std::string& folder, std::optional<Bytes> library, std::vector<std::string> args)
	{
		args.push_back("--no-offset-table-lock");
		if (!library) {
			return { .args = args, .folder = folder };
		}
		auto options = faults::Options({ .library = library, .args = args, .folder = folder });
		options.readLog = false;
		return options;
	}

	std::vector<std::string> PausedAt(std::uint32_t row, const std::wstring& event)
	{
		return { "--pause-table-at", std::to_string(row), "--resume-event", std::string(event.begin(), event.end()) };
	}

	// The event that ends a run's pause; each test its own name.
	class ResumeEvent
	{
	public:
		explicit ResumeEvent(const std::string& what) :
			_name(L"QuietLobbyKit-Standin-Resume-" + std::to_wstring(::GetCurrentProcessId()) + L"-" + std::wstring(what.begin(), what.end())),
			_event(::CreateEventW(nullptr, TRUE, FALSE, _name.c_str()))
		{}
		[[nodiscard]] const std::wstring& name() const noexcept { return _name; }
		[[nodiscard]] bool made() const noexcept { return static_cast<bool>(_event); }
		void set() const noexcept { ::SetEvent(_event.get()); }

	private:
		std::wstring _name;
		SFSE::unique_handle _event;
	};

	struct BuilderAndWaiter
	{
		standin::RunResult builder;
		standin::RunResult waiter;
		bool waiterMadeTheLock = false;
	};

	// The builder stops in the middle of building the table; the waiter starts then,
	// and the builder goes on once the waiter has made the lock and so waits on it.
	// Without a lock the waiter never says so, and it runs on meanwhile.
	BuilderAndWaiter BuildWhileAnotherWaits(standin::RunOptions builder, standin::RunOptions waiter, const ResumeEvent& resume)
	{
		builder.args.insert(builder.args.end(), { "--pause-table-at", "1000", "--resume-event", std::string(resume.name().begin(), resume.name().end()) });
		waiter.args.push_back("--show-table-lock");
		BuilderAndWaiter result;
		standin::Started building(builder);
		if (!building.WaitForLine("standin: table-paused")) {
			result.builder = building.Finish();
			ADD_FAILURE() << "the builder did not pause\n" << result.builder.Describe();
			return result;
		}
		standin::Started waiting(waiter);
		result.waiterMadeTheLock = waiting.WaitForLine("plugin: create-mutex name=\"QuietLobbyKit-Offsets-v2-1-7-36-0-1-layout4-lock\" -> made");
		resume.set();
		result.builder = building.Finish();
		result.waiter = waiting.Finish();
		return result;
	}

	// The report that a run's own damaged file gets, from its box alone.
	void ExpectDamagedFileReport(const standin::RunResult& run)
	{
		EXPECT_EQ(run.exitCode, 1u) << run.Describe();
		const auto box = run.Box();
		ASSERT_TRUE(box) << run.Describe();
		const auto text = faults::LocateFailed(faults::LibraryPath(run, false), false);
		EXPECT_TRUE(box->second.ends_with("): " + test_support::AsTheBoxShowsIt(text) + "\n\n" + faults::DamagedLibrary(false))) << box->second;
	}
}

TEST(SharedTableFaults, ADamagedFileIsNotReadWhileTheTableExists)
{
	// This process builds the table from the stand-in's own file, as another plugin
	// in the game would, and holds it while the game starts with a damaged file of
	// the same header. A damaged header is another file's: the game builds its own
	// table from it and reports what it finds.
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
		std::string_view report;  // empty: the game works on the held table
	};
	const std::vector<Case> cases = {
		{ "no entries after the header", header, {} },
		{ "identifier code 8 at the first entry", [&] { auto b = header; b.push_back(0x08); b.resize(b.size() + 3); return b; }(), {} },
		{ "the entries cut in half", Bytes(own.begin(), own.begin() + static_cast<std::ptrdiff_t>(own.size() / 2)), {} },
		{ "pointer size 0 under scaled entries", [&] { auto b = own; faults::Put32(b, faults::kPointerSizeAt, 0); return b; }(),
			faults::kZeroPointerSize },
	};
	for (const auto& c : cases) {
		SCOPED_TRACE(c.what);
		const auto run = faults::Run({ .library = c.library });
		if (c.report.empty()) {
			faults::ExpectWorked(run);
		} else {
			faults::ExpectFatal(run, faults::Place::database, std::string(c.report), faults::kReinstallLibrary);
		}
	}
}

TEST(SharedTableFaults, ATableThatIsNotOursIsNeitherUsedNorWritten)
{
	// Another process holds a finished table under the name: built from another
	// file (the address library changed while a game held it), made by a build with
	// another table layout, too small, or out of the game's reach. Each holds the
	// published ids at the offsets of their trap neighbours: a game that used one
	// would call traps and edit nothing.
	const auto& published = faults::PublishedPairs();
	const auto offsetOf = [&](std::uint64_t id) {
		const auto found = std::find_if(published.begin(), published.end(), [&](const auto& pair) { return pair.id == id; });
		return found == published.end() ? 0 : found->offset;
	};
	const auto foreignFile = [&](std::size_t count, std::uint32_t pointerSize) {
		std::vector<addrlib::Pair> pairs;
		for (const auto& pair : published) {
			pairs.push_back({ pair.id, offsetOf(pair.id >= 885000 ? 885861 : 57290) });
		}
		for (std::uint64_t id = 3000000; pairs.size() < count; ++id) {
			pairs.push_back({ id, 0x1000 + 8 * id });
		}
		return addrlib::encode(REL::Version(1, 7, 36, 0), "Starfield.exe", pointerSize, pairs);
	};
	const auto decoded = [](const Bytes& file) {
		REL::database::reader input(file);
		REL::database::header_t header;
		static_cast<void>(header.read(input));
		std::vector<REL::database::Entry> rows(header.address_count);
		static_cast<void>(REL::database::unpack(input, header, rows));
		std::sort(rows.begin(), rows.end(), [](const auto& left, const auto& right) { return left.id < right.id; });
		return rows;
	};
	const Bytes own = faults::GoodLibrary();
	// The published ids after a thousand others: several pages of table.
	const Bytes bigger = [&] {
		auto pairs = published;
		for (std::uint64_t id = 1; id <= 1000; ++id) {
			pairs.push_back({ 1000000 + id, 0x1000 + 8 * id });
		}
		return addrlib::encode(REL::Version(1, 7, 36, 0), "Starfield.exe", 8, pairs);
	}();

	struct Case
	{
		const char* what;
		Bytes library;          // the game's own file
		std::wstring name;      // where the other table lies
		std::optional<Bytes> builtFrom;  // the file its record and rows come from; none: zeros
		std::uint64_t size;     // its bytes
		const wchar_t* sddl;    // what it lets others do; null: anything
		bool event = false;     // the name is an event's
		bool previousLayout = false;  // the rows as 16-byte pairs after the record, as the build before this one laid them
	};
	const auto sizeFor = [](const Bytes& file) { return REL::database::shared_table_size(planted::SourceOf(file).address_count); };
	const auto wrongOffsets = foreignFile(published.size(), 8);
	std::vector<Case> cases = {
		{ "built from another file of 1,000 entries", own, kTableName, foreignFile(1000, 8), sizeFor(foreignFile(1000, 8)), nullptr },
		{ "built from another file of 5,000 entries", own, kTableName, foreignFile(5000, 8), sizeFor(foreignFile(5000, 8)), nullptr },
		{ "built from another file of as many entries, pointer size 4", own, kTableName, foreignFile(published.size(), 4),
			sizeFor(own), nullptr },
		{ "16 bytes, too small for the file", bigger, kTableName, std::nullopt, 16, nullptr },
		{ "this file's, nobody else may open it", own, kTableName, own, sizeFor(own), L"D:" },
		{ "this file's, others may only read it", own, kTableName, own, sizeFor(own), L"D:(A;;GR;;;WD)" },
		{ "an event holds the name", own, kTableName, std::nullopt, 0, nullptr, true },
	};
	// A build that laid the table out without a record, under the name it used.
	cases.push_back({ "the layout without a record, finished, under its own name", own, L"QuietLobbyKit-Offsets-v2-1-7-36-0-1",
		std::nullopt, 16 + 16 * published.size(), nullptr });
	cases.push_back({ "the layout of 16-byte rows after a record, finished, under its own name", own,
		L"QuietLobbyKit-Offsets-v2-1-7-36-0-1-layout2", std::nullopt, 32 + 16 * published.size(), nullptr, false, true });
	// The build before laid the table out as this one does, but kept the last
	// offset of a repeated id: built from this very file, it may hold other offsets.
	cases.push_back({ "the layout where a repeated id kept its last offset, built from this file, under its own name", own,
		L"QuietLobbyKit-Offsets-v2-1-7-36-0-1-layout3", own, sizeFor(own), nullptr });

	// An older build's table: its header words, then 16-byte rows of id and offset.
	const auto olderLayout = [&](std::initializer_list<std::uint64_t> header) {
		Bytes bytes;
		for (const auto word : header) {
			fixture::put(bytes, word, 8);
		}
		for (const auto& row : decoded(wrongOffsets)) {
			fixture::put(bytes, row.id, 8);
			fixture::put(bytes, row.offset, 8);
		}
		return bytes;
	};

	for (const auto& c : cases) {
		SCOPED_TRACE(c.what);
		SFSE::unique_handle event;
		std::optional<planted::Table> table;
		if (c.event) {
			event.reset(::CreateEventW(nullptr, TRUE, FALSE, c.name.c_str()));
			ASSERT_TRUE(event);
		} else {
			table.emplace(c.name, c.size, c.sddl);
			ASSERT_TRUE(table->made());
			if (c.builtFrom) {
				// Where the game's own file is the source, its rows carry the traps.
				const auto rows = decoded(*c.builtFrom == own ? wrongOffsets : *c.builtFrom);
				table->Fill(planted::SourceOf(*c.builtFrom), rows);
			} else if (c.previousLayout) {
				const auto source = planted::SourceOf(own);
				table->Write(olderLayout({ REL::database::finished_mark,
					std::uint64_t{ source.address_count } | std::uint64_t{ source.pointer_size } << 32, source.header_digest, 0 }));
			} else if (c.size > 16) {
				table->Write(olderLayout({ REL::database::finished_mark, 0 }));
			}
		}
		const auto before = table ? table->Bytes() : Bytes{};

		const auto run = faults::Run({ .library = c.library });
		faults::ExpectWorked(run);
		EXPECT_FALSE(run.Has("game: trap-called")) << run.Describe();
		if (table) {
			EXPECT_TRUE(table->Bytes() == before);
		}
	}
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

TEST(SharedTableFaults, AGameStartedWhileAnotherBuildsTheTableWaitsAndUsesIt)
{
	// The first game stops in the middle of building the table. The second, whose
	// own file is damaged, must wait on the lock for the finished table and then
	// use it: decoding its own file, or taking the half-built table, fails.
	const standin::ExclusiveOffsetTable alone;
	const ResumeEvent resume("waits");
	ASSERT_TRUE(resume.made());
	const auto good = PublishedLast();
	const auto run = BuildWhileAnotherWaits(Alongside("faults-waits-builder", good, {}), Alongside("faults-waits-waiter", CutAt60(good), {}), resume);
	EXPECT_TRUE(run.waiterMadeTheLock) << run.waiter.Describe();
	faults::ExpectWorked(run.builder);
	faults::ExpectWorked(run.waiter);
	EXPECT_EQ(run.builder.ChildrenAfter(), run.waiter.ChildrenAfter());
}

TEST(SharedTableFaults, AGameWaitingOnAFailingBuilderBuildsTheTableItself)
{
	// The builder's file ends at 60% of its entries, and the other game is already
	// waiting on the lock when the builder fails: the waiter must find no table
	// and build a whole one from its own good file, even while the builder's thread
	// is held up right after it let go of the lock. Many rounds, each ordered so.
	const standin::ExclusiveOffsetTable alone;
	const auto good = PublishedLast();
	const auto cut = CutAt60(good);
	for (int round = 0; round < 8; ++round) {
		SCOPED_TRACE(round);
		const ResumeEvent resume("failing-" + std::to_string(round));
		ASSERT_TRUE(resume.made());
		const auto run = BuildWhileAnotherWaits(
			Alongside("faults-failing-builder-" + std::to_string(round), cut, { "--pause-after-unlock", "300" }),
			Alongside("faults-failing-waiter-" + std::to_string(round), good, {}), resume);
		EXPECT_TRUE(run.waiterMadeTheLock);
		ExpectDamagedFileReport(run.builder);
		faults::ExpectWorked(run.waiter);
	}
}

TEST(SharedTableFaults, TwoGamesOneWithADamagedFileStartingAtOnce)
{
	// No order imposed: whichever builds, the game with the good file always works;
	// the other works on the good table or reports its own file.
	const standin::ExclusiveOffsetTable alone;
	const auto good = PublishedLast();
	const auto cut = CutAt60(good);
	for (int round = 0; round < 8; ++round) {
		SCOPED_TRACE(round);
		standin::Started damaged(Alongside("faults-at-once-damaged-" + std::to_string(round), cut, {}));
		const auto sound = standin::Run(Alongside("faults-at-once-sound-" + std::to_string(round), good, {}));
		const auto other = damaged.Finish();
		faults::ExpectWorked(sound);
		if (other.exitCode == 0) {
			faults::ExpectWorked(other);
		} else {
			ExpectDamagedFileReport(other);
		}
	}
}

TEST(SharedTableFaults, AGameKilledWhileItBuildsTheTableLeavesNothingTheNextOneUses)
{
	// Killed from outside in the middle of building the table, as a player ends a
	// game that hangs at start. With another process still holding the half-built
	// table, the next game must not use it; without one, the table is gone.
	struct Case
	{
		const char* what;
		bool heldByAnother;
	};
	const Case cases[] = {
		{ "another process holds the table", true },
		{ "nobody else holds it", false },
	};
	const standin::ExclusiveOffsetTable alone;
	for (const auto& c : cases) {
		SCOPED_TRACE(c.what);
		const ResumeEvent resume(std::string("killed-") + (c.heldByAnother ? "held" : "alone"));
		ASSERT_TRUE(resume.made());
		standin::Started killed(Alongside("faults-killed-builder", std::nullopt, PausedAt(1000, resume.name())));
		ASSERT_TRUE(killed.WaitForLine("standin: table-paused")) << killed.Finish().Describe();
		SFSE::unique_handle held;
		if (c.heldByAnother) {
			held.reset(::OpenFileMappingW(FILE_MAP_READ, FALSE, kTableName));
			ASSERT_TRUE(held);
		}
		killed.Kill();
		EXPECT_EQ(killed.Finish().exitCode, standin::Started::kKilledExitCode);

		// The next game builds a table (its own pause shows it) and works.
		resume.set();
		const auto next = standin::Run(Alongside("faults-killed-next", std::nullopt, PausedAt(1000, resume.name())));
		EXPECT_TRUE(next.Has("standin: table-resumed")) << next.Describe();
		faults::ExpectWorked(next);
		held.reset();
		faults::ExpectWorked(standin::Run(Alongside("faults-killed-later", std::nullopt, {})));
	}
}

TEST(SharedTableFaults, AReportBoxOpenInOneGameHoldsUpNoOther)
{
	// The first game's file has a bad entry, and its report box stays open: a game
	// started meanwhile must neither wait for the player to close it nor use the
	// table the first one gave up.
	const standin::ExclusiveOffsetTable alone;
	const ResumeEvent close("box");
	ASSERT_TRUE(close.made());
	auto damaged = faults::GoodLibrary();
	damaged.at(faults::kHeaderSize) = 0x08;
	standin::Started reporting(Alongside("faults-box-open", damaged,
		{ "--box-waits-for", std::string(close.name().begin(), close.name().end()) }));
	ASSERT_TRUE(reporting.WaitForLine("box: type=")) << reporting.Finish().Describe();

	auto meanwhile = Alongside("faults-box-meanwhile", std::nullopt, {});
	meanwhile.timeoutMilliseconds = 20000;
	const auto other = standin::Run(meanwhile);
	close.set();
	const auto reported = reporting.Finish();
	EXPECT_FALSE(other.timedOut);
	faults::ExpectWorked(other);
	EXPECT_EQ(reported.exitCode, 1u) << reported.Describe();
	const auto box = reported.Box();
	ASSERT_TRUE(box) << reported.Describe();
	EXPECT_TRUE(box->second.ends_with("): unhandled type\n\n" + std::string(faults::kReinstallLibrary))) << box->second;
}

TEST(SharedTableFaults, AGameFrozenWhileItBuildsTheTableHoldsUpTheNextOnlyForAWhile)
{
	// The first game hangs at its first write into the table it builds, and holds
	// the table's lock for as long as the player leaves it. A game started meanwhile
	// waits a while, then builds a table of its own, says so, and works; the table
	// under the name stays the frozen game's.
	const standin::ExclusiveOffsetTable alone;
	standin::Started frozen(Alongside("faults-frozen-builder", std::nullopt, { "--hang-at", "table" }));
	ASSERT_TRUE(frozen.WaitForLine("standin: hang at=table")) << frozen.Finish().Describe();
	const SFSE::unique_handle held(::OpenFileMappingW(FILE_MAP_READ, FALSE, kTableName));
	ASSERT_TRUE(held);
	const SFSE::unique_view heldView(::MapViewOfFile(held.get(), FILE_MAP_READ, 0, 0, 0));
	ASSERT_TRUE(heldView);

	auto options = Alongside("faults-frozen-next", std::nullopt, {});
	options.readLog = true;
	options.timeoutMilliseconds = 30000;
	const ULONGLONG start = ::GetTickCount64();
	const auto next = standin::Run(options);
	const ULONGLONG took = ::GetTickCount64() - start;
	const auto* state = static_cast<const volatile std::uint64_t*>(heldView.get());
	EXPECT_NE(*state, REL::database::finished_mark);
	frozen.Kill();
	EXPECT_EQ(frozen.Finish().exitCode, standin::Started::kKilledExitCode);

	EXPECT_FALSE(next.timedOut);
	faults::ExpectWorked(next);
	EXPECT_EQ(next.LogCount('W', "another game has held the shared offset table's lock for over 5 s, so this game builds an offset table of its own"), 1u)
		<< next.Describe();
	EXPECT_GE(took, 5000u);
}

TEST(SharedTableFaults, AGameThatWaitedOutTheLockSaysWhatItDidInstead)
{
	// This process holds the table's lock, as a game frozen while it builds would,
	// for longer than a game waits. The waiting game then either builds a table of
	// its own, uses a finished one under the name, or has neither because its own
	// file is refused; its warning must say which of the three it was.
	const standin::ExclusiveOffsetTable alone;
	const auto own = StandinLibrary();
	ASSERT_GT(own.size(), faults::kHeaderSize);
	const auto ownPath = standin::RunsFolder() / "faults-standin-library/Data/SFSE/Plugins/versionlib-1-7-36-0-1.bin";
	const std::string waited = "another game has held the shared offset table's lock for over 5 s, so this game ";
	const std::string refused = "neither builds nor uses an offset table: the error that follows says why";

	struct Case
	{
		const char* what;
		bool finishedTable;           // a finished table of the game's own file lies under the name
		std::optional<Bytes> library; // none: the stand-in's own file
		std::string said;
		std::string report;           // empty: the game works; "locate": the text for a file that ends early
	};
	const Case cases[] = {
		{ "no table under the name", false, std::nullopt, "builds an offset table of its own", {} },
		{ "a finished table under the name", true, std::nullopt, "uses the finished table it holds", {} },
		{ "a header that promises entries the file lacks", false, Bytes(own.begin(), own.begin() + static_cast<std::ptrdiff_t>(faults::kHeaderSize)),
			refused, "locate" },
		{ "an unhandled type at the first entry", false, [&] { auto b = own; b.at(faults::kHeaderSize) = 0x08; return b; }(), refused,
			std::string(faults::kUnhandledType) },
	};
	for (std::size_t row = 0; row < std::size(cases); ++row) {
		const auto& c = cases[row];
		SCOPED_TRACE(c.what);
		std::optional<REL::IDDatabase> holder;
		if (c.finishedTable) {
			holder.emplace();
			holder->set_platform(REL::IDDatabase::Platform::microsoft_store);
			ASSERT_TRUE(holder->load_file(ownPath.wstring(), REL::Version(1, 7, 36, 0), false));
		}
		const SFSE::unique_handle lock(::CreateMutexW(nullptr, FALSE, (std::wstring(kTableName) + L"-lock").c_str()));
		ASSERT_TRUE(lock);
		ASSERT_EQ(::WaitForSingleObject(lock.get(), 0), WAIT_OBJECT_0);

		auto options = Alongside("faults-waited-out-" + std::to_string(row), c.library, {});
		options.readLog = true;
		options.timeoutMilliseconds = 30000;
		const auto run = standin::Run(options);
		::ReleaseMutex(lock.get());

		EXPECT_FALSE(run.timedOut);
		EXPECT_EQ(run.LogCount('W', waited + c.said), 1u) << run.Describe();
		if (c.report.empty()) {
			faults::ExpectWorked(run);
		} else {
			faults::ExpectFatal(run, faults::Place::database,
				c.report == "locate" ? faults::LocateFailed(faults::LibraryPath(run, false), false) : c.report,
				c.report == "locate" ? faults::DamagedLibrary(false) : std::string(faults::kReinstallLibrary));
		}
	}
}
