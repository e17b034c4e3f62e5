// The Windows side of the address library: the file, the shared offset table and
// every report the load makes.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <cstring>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>
#include <windows.h>
#include <winternl.h>

#include "Fixtures.h"
#include "ImportPatch.h"
#include "PlantedTable.h"
#include "TestSupport.h"
#include "REL/ID/IDDatabase.h"
#include "REL/ID/Messages.h"
#include "REL/ID/PageToucher.h"
#include "REL/ID/SharedTable.h"
#include "ReportFile.h"
#include "StandinDriver.h"
#include "SFSE/WindowsHandles.h"

namespace
{
	namespace database = REL::database;
	namespace messages = REL::database::messages;
	using addrlib::Pair;
	using fixture::Bytes;
	using REL::IDDatabase;
	using REL::Version;

	constexpr std::string_view fromSrc = "src/REL/ID/";
	constexpr std::string_view fromInclude = "include/REL/ID/Stream.h";

	// Each test's table gets its own name, from a version no other test uses, so a
	// table left by one test (or one in another process) is never attached to.
	Version unique_version(std::uint16_t test, std::uint16_t row = 0)
	{
		return Version(0, 42, test, row);
	}

	std::wstring mapping_name(const Version& version)
	{
		const auto name = messages::mapping_name(version, static_cast<std::int32_t>(IDDatabase::Platform::unknown));
		return std::wstring(name.begin(), name.end());
	}

	bool mapping_exists(const Version& version)
	{
		const SFSE::unique_handle mapping(::OpenFileMappingW(FILE_MAP_READ, FALSE, mapping_name(version).c_str()));
		return static_cast<bool>(mapping);
	}

	std::string path_text(const std::filesystem::path& path)
	{
		return test_support::Utf8(path);
	}

	// Points this program's own imports of a function at another one for as long
	// as it lives: the plugin's code in this program calls the system through them.
	class ImportPatch
	{
	public:
		ImportPatch(const char* name, void* replacement) :
			_name(name),
			_original(reinterpret_cast<void*>(::GetProcAddress(::GetModuleHandleW(L"kernel32.dll"), name))),
			_patched(standin::PatchImport(::GetModuleHandleW(nullptr), "kernel32.dll", name, replacement) > 0)
		{}
		ImportPatch(const ImportPatch&) = delete;
		ImportPatch& operator=(const ImportPatch&) = delete;
		~ImportPatch()
		{
			if (_patched) {
				standin::PatchImport(::GetModuleHandleW(nullptr), "kernel32.dll", _name, _original);
			}
		}
		[[nodiscard]] bool patched() const noexcept { return _patched; }
		[[nodiscard]] void* original() const noexcept { return _original; }

	private:
		const char* _name;
		void* _original;
		bool _patched;
	};

	// The threads the work under watch starts, as the loader sees them: its
	// thread callbacks run on each new thread before its own code and on each
	// ending thread after it, so a thread counted as started and not as ended has
	// not finished. Only a thread that runs a procedure the work handed to
	// CreateThread, as the plugin starts its threads, counts: not one the system or
	// GoogleTest start meanwhile (GoogleTest starts a thread that lives as long as
	// the main one the first time that thread makes a SCOPED_TRACE, so a test run
	// first would count it), nor a std::thread of the test's own.
	std::atomic<int> threadsStarted{ 0 };
	std::atomic<int> threadsEnded{ 0 };

	using CreateThreadCall = decltype(&::CreateThread);
	CreateThreadCall systemCreateThread = nullptr;
	// Once noted, a procedure stays noted: the code under test starts few kinds of
	// thread.
	std::array<std::atomic<LPTHREAD_START_ROUTINE>, 8> watchedProcedures{};

	HANDLE WINAPI create_watched_thread(LPSECURITY_ATTRIBUTES attributes, SIZE_T stack, LPTHREAD_START_ROUTINE procedure,
		LPVOID parameter, DWORD flags, LPDWORD id)
	{
		for (auto& slot : watchedProcedures) {
			// The first free slot takes it, unless one holds it already.
			LPTHREAD_START_ROUTINE held = nullptr;
			if (slot.compare_exchange_strong(held, procedure) || held == procedure) {
				break;
			}
		}
		return systemCreateThread(attributes, stack, procedure, parameter, flags, id);
	}

	// A thread whose procedure cannot be asked for is counted, so that a fault
	// still shows.
	bool runs_watched_procedure()
	{
		void* procedure = nullptr;
		if (::NtQueryInformationThread(::GetCurrentThread(), ThreadQuerySetWin32StartAddress, &procedure, sizeof procedure, nullptr) != 0) {
			return true;
		}
		return std::any_of(watchedProcedures.begin(), watchedProcedures.end(),
			[&](const auto& slot) { return reinterpret_cast<void*>(slot.load()) == procedure; });
	}

	void NTAPI watch_threads(PVOID, DWORD reason, PVOID)
	{
		if (reason != DLL_THREAD_ATTACH && reason != DLL_THREAD_DETACH) {
			return;
		}
		if (!runs_watched_procedure()) {
			return;
		}
		if (reason == DLL_THREAD_ATTACH) {
			threadsStarted.fetch_add(1);
		} else {
			threadsEnded.fetch_add(1);
		}
	}

	// Placed among the image's thread callbacks, between the runtime's first and last.
	[[gnu::section(".CRT$XLF"), gnu::used]] const PIMAGE_TLS_CALLBACK thread_watch = watch_threads;

	constexpr std::uint32_t entries_in(std::size_t bytes)
	{
		return static_cast<std::uint32_t>(bytes / sizeof(database::Pair));
	}

	// The threads a piece of work started, and how many of them still ran when it
	// returned.
	// The threads that started and ended since the work began. A thread counts as
	// started only once it runs, which may be after the work has returned.
	struct ThreadsOf
	{
		int startedBefore;
		int endedBefore;

		[[nodiscard]] int started() const { return threadsStarted.load() - startedBefore; }
		[[nodiscard]] int ended() const { return threadsEnded.load() - endedBefore; }

		/// \brief Exactly count threads have run and ended, or do within a few
		/// seconds: a helper that lingered, or one too many, shows here.
		[[nodiscard]] bool end_after(int count) const
		{
			for (int wait = 0; wait < 500; ++wait) {
				if (started() == count && ended() >= count) {
					break;
				}
				::Sleep(10);
			}
			// A thread not yet counted would show within this time.
			::Sleep(20);
			return started() == count && ended() == count;
		}
	};

	template <class Work>
	ThreadsOf threads_of(Work&& work)
	{
		const ImportPatch creating("CreateThread", reinterpret_cast<void*>(&create_watched_thread));
		EXPECT_TRUE(creating.patched()) << "the threads the work starts cannot be told from others";
		systemCreateThread = reinterpret_cast<CreateThreadCall>(creating.original());
		const ThreadsOf threads{ threadsStarted.load(), threadsEnded.load() };
		work();
		return threads;
	}

	// count - 1 entries of one byte each (the next id, the next offset), then the
	// last entry as given.
	Bytes big_file(const Version& version, std::uint32_t count, std::uint32_t pointerSize, std::initializer_list<std::uint8_t> last)
	{
		auto bytes = fixture::header({ .parts = { version[0], version[1], version[2], version[3] }, .pointerSize = pointerSize, .count = count });
		bytes.insert(bytes.end(), count - 1, 0x11);
		bytes.insert(bytes.end(), last.begin(), last.end());
		return bytes;
	}
}

TEST(AddressLibraryLoad, BuildsTheSharedTableSortedAndLooksIdsUp)
{
	fixture::TempDir dir;
	const auto version = unique_version(1);
	// Stored out of order: the table must come out sorted all the same.
	const std::vector<Pair> pairs = { { 30, 0x3000 }, { 10, 0x1000 }, { 20, 0x2008 }, { database::max_table_id, 0x10 } };
	const auto file = dir.path() / "lib.bin";
	fixture::write(file, fixture::encoded(version, pairs));

	test_support::RecordedLog reports;
	IDDatabase db;
	ASSERT_TRUE(db.load_file(file.wstring(), version, true));
	EXPECT_TRUE(reports.records().empty());
	EXPECT_EQ(db.unpack_count(), 1u);
	const auto entries = db.entries();
	ASSERT_EQ(entries.size(), 4u);
	const std::uint64_t ids[] = { 10, 20, 30, database::max_table_id };
	for (std::size_t i = 0; i < 4; ++i) {
		EXPECT_EQ(entries[i].id, ids[i]);
	}
	EXPECT_EQ(db.id2offset(10), 0x1000u);
	EXPECT_EQ(db.id2offset(20), 0x2008u);
	EXPECT_EQ(db.id2offset(30), 0x3000u);
	EXPECT_EQ(db.id2offset(database::max_table_id), 0x10u);
	EXPECT_TRUE(mapping_exists(version));
}

TEST(AddressLibraryLoad, ASecondUserAttachesAndReadsOnlyTheHeader)
{
	fixture::TempDir dir;
	const auto version = unique_version(2);
	const std::vector<Pair> pairs = { { 1, 0x1000 }, { 2, 0x1008 }, { 7, 0x2000 } };
	const auto good = dir.path() / "good.bin";
	fixture::write(good, fixture::encoded(version, pairs));
	// Same header, entries that could not be decoded: attaching must not notice.
	auto damaged = fixture::header({ .parts = { version[0], version[1], version[2], version[3] }, .count = 3 });
	damaged.insert(damaged.end(), { 0x08, 0x08, 0x08 });
	const auto bad = dir.path() / "damaged.bin";
	fixture::write(bad, damaged);

	IDDatabase creator;
	ASSERT_TRUE(creator.load_file(good.wstring(), version, true));
	IDDatabase user;
	test_support::RecordedLog reports;
	ASSERT_TRUE(user.load_file(bad.wstring(), version, true));
	EXPECT_TRUE(reports.records().empty());
	EXPECT_EQ(user.unpack_count(), 0u);
	ASSERT_EQ(user.entries().size(), 3u);
	EXPECT_NE(user.table_address(), creator.table_address());
	EXPECT_EQ(std::memcmp(user.entries().data(), creator.entries().data(), 3 * sizeof(IDDatabase::Entry)), 0);
	EXPECT_EQ(user.id2offset(7), 0x2000u);
}

TEST(AddressLibraryLoad, EachUnusableFileIsReportedWithItsMessage)
{
	fixture::TempDir dir;
	struct Case
	{
		const char* what;
		Bytes bytes;
		bool sameVersion;       // the header carries the expected version
		std::string message;    // empty: the "cannot locate" text for this file
	};
	const auto header = [](std::uint32_t row, std::uint32_t pointerSize, std::uint32_t count, std::initializer_list<std::uint8_t> entries) {
		return fixture::file({ .parts = { 0, 42, 3, row }, .pointerSize = pointerSize, .count = count }, entries);
	};
	std::vector<Case> cases;
	cases.push_back({ "version of another game", fixture::file({ .parts = { 1, 7, 33, 0 }, .count = 1 }, { 0x11 }), false,
		"Address library version mismatch.\nRead-in: 1.7.33.0" });
	cases.push_back({ "entries end early", header(1, 8, 3, { 0x11, 0x11 }), true, "" });
	cases.push_back({ "operand cut by the end", header(2, 8, 1, { 0x07, 0x01 }), true, "" });
	cases.push_back({ "count far beyond the file", header(3, 8, 0xFFFFFFFF, { 0x11 }), true, "" });
	{
		auto cut = header(4, 8, 1, { 0x11 });
		cut.resize(10);
		cases.push_back({ "header ends early", cut, true, "" });
	}
	cases.push_back({ "empty file", {}, true, "" });
	cases.push_back({ "header that counts no entries", header(8, 8, 0, {}), true, "" });
	cases.push_back({ "header that counts no entries, entries after it", header(9, 8, 0, { 0x11, 0x11 }), true, "" });
	cases.push_back({ "identifier code 8", header(5, 8, 2, { 0x11, 0x08 }), true, std::string(messages::unhandled_type) });
	cases.push_back({ "identifier code 15", header(6, 8, 1, { 0xFF }), true, std::string(messages::unhandled_type) });
	cases.push_back({ "scaled entry, pointer size 0", header(7, 0, 2, { 0x11, 0x91 }), true, std::string(messages::zero_pointer_size) });

	for (std::size_t row = 0; row < cases.size(); ++row) {
		const auto& c = cases[row];
		SCOPED_TRACE(c.what);
		const auto version = unique_version(3, static_cast<std::uint16_t>(row));
		const auto file = dir.path() / fmt::format("row{}.bin", row);
		auto bytes = c.bytes;
		if (c.sameVersion && bytes.size() >= 20) {
			fixture::Bytes parts;
			for (std::size_t i = 0; i < 4; ++i) {
				fixture::put(parts, version[i], 4);
			}
			std::copy(parts.begin(), parts.end(), bytes.begin() + 4);
		}
		fixture::write(file, bytes);

		test_support::RecordedLog reports;
		IDDatabase db;
		EXPECT_FALSE(db.load_file(file.wstring(), version, false));
		const auto expected = c.message.empty() ? messages::locate_failed(path_text(file), version, "Microsoft Store") : c.message;
		ASSERT_EQ(reports.records().size(), 1u);
		EXPECT_EQ(reports.records()[0].level, spdlog::level::critical);
		EXPECT_EQ(reports.records()[0].text, expected);
		EXPECT_TRUE(reports.records()[0].file.starts_with(fromSrc)) << reports.records()[0].file;
		// A failed load leaves no table, neither in the database nor under its name.
		EXPECT_TRUE(db.table().empty());
		EXPECT_FALSE(mapping_exists(version));
	}
}

TEST(AddressLibraryLoad, TheHelperEndsOnItsOwnOnAnyPathAndAnAttachStartsNone)
{
	fixture::TempDir dir;
	// A table of some megabytes, as a real file's, and a small one.
	constexpr std::uint32_t big = entries_in(std::size_t{ 4 } << 20) + 1000;
	const int helpers = static_cast<int>(REL::page_toucher::helpers_for(REL::page_toucher::process_processors()));
	constexpr std::uint32_t small = 1000;

	std::vector<Pair> falling;
	for (std::uint64_t i = 0; i < big; ++i) {
		falling.push_back({ 2 * (big - i), 0x1000 + 8 * i });
	}

	struct Case
	{
		const char* what;
		std::function<Bytes(const Version&)> bytes;
		bool loads;
		std::string message;  // for a file that does not load; empty: the "cannot locate" text
	};
	const Case cases[] = {
		{ "ids in order", [&](const Version& v) { return big_file(v, big, 8, { 0x11 }); }, true, "" },
		{ "ids falling, sorted after decoding", [&](const Version& v) { return fixture::encoded(v, falling); }, true, "" },
		{ "a small table", [&](const Version& v) { return big_file(v, small, 8, { 0x11 }); }, true, "" },
		{ "unhandled type in the first entry", [&](const Version& v) {
			auto bytes = big_file(v, big, 8, { 0x11 });
			bytes[bytes.size() - big] = 0x0F;
			return bytes; }, false, std::string(messages::unhandled_type) },
		{ "unhandled type in the last entry", [&](const Version& v) { return big_file(v, big, 8, { 0x08 }); }, false,
			std::string(messages::unhandled_type) },
		{ "scaled entry at the end, pointer size 0", [&](const Version& v) { return big_file(v, big, 0, { 0x91 }); }, false,
			std::string(messages::zero_pointer_size) },
		{ "the file ends inside the last entry", [&](const Version& v) { return big_file(v, big, 8, { 0x07, 0x01 }); }, false, "" },
		{ "a count the file cannot hold", [&](const Version& v) {
			auto bytes = big_file(v, big, 8, { 0x11 });
			bytes.resize(bytes.size() - big / 2);
			return bytes; }, false, "" },
	};
	for (std::size_t row = 0; row < std::size(cases); ++row) {
		const auto& c = cases[row];
		SCOPED_TRACE(c.what);
		const auto version = unique_version(6, static_cast<std::uint16_t>(row));
		const auto file = dir.path() / fmt::format("row{}.bin", row);
		const auto bytes = c.bytes(version);
		fixture::write(file, bytes);

		test_support::RecordedLog reports;
		IDDatabase db;
		bool loaded = false;
		const auto threads = threads_of([&] { loaded = db.load_file(file.wstring(), version, false); });
		// One helper for every load that finds no table, started before the file is
		// read. It is out of the table before the load returns, and its thread ends
		// soon after.
		EXPECT_EQ(db.helpers_started(), static_cast<unsigned>(helpers));
		EXPECT_TRUE(threads.end_after(helpers)) << threads.started() << " started, " << threads.ended() << " ended";
		ASSERT_EQ(loaded, c.loads);
		if (!c.loads) {
			ASSERT_EQ(reports.records().size(), 1u);
			EXPECT_EQ(reports.records()[0].text, c.message.empty() ? messages::locate_failed(path_text(file), version, "Microsoft Store") : c.message);
			EXPECT_TRUE(db.table().empty());
			EXPECT_FALSE(mapping_exists(version));
			continue;
		}
		// The table the helper ran over is the one the decoder alone makes.
		database::reader input(bytes);
		database::header_t header;
		ASSERT_EQ(header.read(input), database::error::none);
		std::vector<database::Entry> expected(header.address_count);
		const auto decoded = database::unpack(input, header, expected);
		ASSERT_EQ(decoded.code, database::error::none);
		database::make_sorted(expected, decoded);
		const auto entries = db.entries();
		ASSERT_EQ(entries.size(), expected.size());
		EXPECT_EQ(std::memcmp(entries.data(), expected.data(), expected.size() * sizeof(database::Entry)), 0);

		// A second user attaches, which starts no thread.
		IDDatabase user;
		const auto attaching = threads_of([&] { EXPECT_TRUE(user.load_file(file.wstring(), version, false)); });
		EXPECT_TRUE(attaching.end_after(0)) << attaching.started() << " started";
		EXPECT_EQ(user.helpers_started(), 0u);
		EXPECT_EQ(user.unpack_count(), 0u);
	}
}

TEST(AddressLibraryLoad, AHelperThatLeftTheRangeNeverTouchesItAgain)
{
	// The range is freed the moment leave_range() returns: a helper that read it
	// after that would end this program with an access violation. Left before it
	// is given the range, before its thread can have run, while it is at work, and
	// after a stop that did not wait, as a table that loaded and is let go of later.
	constexpr std::size_t size = std::size_t{ 8 } << 20;
	struct Case
	{
		const char* what;
		bool giveRange;
		DWORD sleepMilliseconds;  // before leaving; with a range, the writer's progress moves meanwhile
		bool stopFirst;           // stop() first, which returns at once
	};
	const Case cases[] = {
		{ "no range given", false, 0, false },
		{ "left at once", true, 0, false },
		{ "left while it touches", true, 2, false },
		{ "left once it has waited for the writer", true, 20, false },
		{ "stopped while it touches, left later", true, 2, true },
	};
	for (const auto& c : cases) {
		SCOPED_TRACE(c.what);
		const auto threads = threads_of([&] {
			for (int round = 0; round < 40; ++round) {
				void* range = ::VirtualAlloc(nullptr, size, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE);
				ASSERT_NE(range, nullptr);
				{
					REL::page_toucher toucher(true);
					if (c.giveRange) {
						toucher.touch(range, size);
						toucher.progress()->store(size / 4, std::memory_order_relaxed);
					}
					if (c.sleepMilliseconds != 0) {
						::Sleep(c.sleepMilliseconds);
					}
					if (c.stopFirst) {
						toucher.stop();
						::Sleep(1);
					}
					toucher.leave_range();
					ASSERT_TRUE(::VirtualFree(range, 0, MEM_RELEASE));
				}
			}
		});
		EXPECT_TRUE(threads.end_after(40)) << threads.started() << " started, " << threads.ended() << " ended";
	}
}

namespace
{
	// A helper held inside its chunk: every page of the range is a guard page, and
	// the handler keeps the helper at the first it touches, in the middle of its
	// read, then says whether the range was given up meanwhile. The read is
	// retried when the handler returns: on a range unmapped by then, a read after
	// unmap.
	struct HeldHelper
	{
		std::uintptr_t begin{ 0 };
		std::uintptr_t end{ 0 };
		HANDLE release{ nullptr };      // the hold ends when this is set
		DWORD holdMilliseconds{ 0 };    // or after this long
		// The thread that fills the range, if it is watched too: it waits at its
		// first guard page until the helper is held, so the helper is sure to be
		// in the range before the writer is done with it.
		DWORD writer{ 0 };
		std::atomic<bool> writerWaited{ false };
		std::atomic<bool> holding{ false };
		std::atomic<int> holds{ 0 };
		std::atomic<bool> rangeGone{ false };  // the caller's word: it would unmap now
		std::atomic<bool> resumedAfterGone{ false };
		// With a watched table: its view, whether it was unmapped, and whether that
		// was asked for while the helper was held in it (the view is then kept).
		void* view{ nullptr };
		std::atomic<bool> unmapped{ false };
		std::atomic<bool> unmappedWhileHeld{ false };
	};
	std::atomic<HeldHelper*> heldHelper{ nullptr };

	LONG CALLBACK hold_at_guard_page(EXCEPTION_POINTERS* info)
	{
		HeldHelper* const held = heldHelper.load();
		const EXCEPTION_RECORD& record = *info->ExceptionRecord;
		if (held == nullptr || record.ExceptionCode != STATUS_GUARD_PAGE_VIOLATION || record.NumberParameters < 2 ||
			record.ExceptionInformation[1] < held->begin || record.ExceptionInformation[1] >= held->end) {
			return EXCEPTION_CONTINUE_SEARCH;
		}
		if (held->writer != 0 && ::GetCurrentThreadId() == held->writer) {
			if (!held->writerWaited.exchange(true)) {
				for (int wait = 0; wait < 1000 && !held->holding.load(); ++wait) {
					::Sleep(5);
				}
			}
			return EXCEPTION_CONTINUE_EXECUTION;
		}
		if (held->holds.fetch_add(1) != 0) {
			return EXCEPTION_CONTINUE_EXECUTION;
		}
		held->holding.store(true);
		::WaitForSingleObject(held->release, held->holdMilliseconds);
		if (held->rangeGone.load()) {
			held->resumedAfterGone.store(true);
		}
		held->holding.store(false);
		return EXCEPTION_CONTINUE_EXECUTION;
	}

	using MapViewOfFileCall = LPVOID(WINAPI*)(HANDLE, DWORD, DWORD, DWORD, SIZE_T);
	using UnmapViewOfFileCall = BOOL(WINAPI*)(LPCVOID);
	MapViewOfFileCall systemMapView = nullptr;
	UnmapViewOfFileCall systemUnmapView = nullptr;

	// The first writable view mapped while a HeldHelper watches becomes its range,
	// all guard pages past the first (the table's header, which the load writes
	// before any helper could be in the table).
	LPVOID WINAPI map_guarded_view(HANDLE mapping, DWORD access, DWORD offsetHigh, DWORD offsetLow, SIZE_T bytes)
	{
		void* const view = systemMapView(mapping, access, offsetHigh, offsetLow, bytes);
		HeldHelper* const held = heldHelper.load();
		constexpr SIZE_T page = 4096;
		if (view != nullptr && held != nullptr && held->view == nullptr && (access & FILE_MAP_WRITE) != 0 && bytes > 2 * page) {
			DWORD old = 0;
			auto* const first = static_cast<std::uint8_t*>(view) + page;
			if (::VirtualProtect(first, bytes - page, PAGE_READWRITE | PAGE_GUARD, &old)) {
				held->view = view;
				held->begin = reinterpret_cast<std::uintptr_t>(first);
				held->end = reinterpret_cast<std::uintptr_t>(view) + bytes;
			}
		}
		return view;
	}

	BOOL WINAPI unmap_watched_view(LPCVOID view)
	{
		HeldHelper* const held = heldHelper.load();
		if (held != nullptr && view == held->view) {
			if (held->holding.load()) {
				// Kept: the helper's read is retried on it when its hold ends.
				held->unmappedWhileHeld.store(true);
				return TRUE;
			}
			held->unmapped.store(true);
		}
		return systemUnmapView(view);
	}
}

TEST(AddressLibraryLoad, LeavingTheRangeWaitsForAHelperHeldInItStoppingDoesNot)
{
	// leave_range() is what comes before a range is unmapped: it must wait for a
	// helper that is in the middle of a chunk, however long it is held there.
	// stop() is for a range that stays (a table that loaded): it returns at once.
	constexpr std::size_t size = std::size_t{ 8 } << 20;
	struct Case
	{
		const char* what;
		bool leave;  // leave_range(), else stop()
	};
	const Case cases[] = {
		{ "leave_range, before the range is unmapped", true },
		{ "stop, for a range that stays", false },
	};
	for (const auto& c : cases) {
		SCOPED_TRACE(c.what);
		void* range = ::VirtualAlloc(nullptr, size, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE | PAGE_GUARD);
		ASSERT_NE(range, nullptr);
		const SFSE::unique_handle release(::CreateEventW(nullptr, TRUE, FALSE, nullptr));
		ASSERT_TRUE(release);
		// leave_range() blocks until the helper goes, so its hold ends on its own;
		// stop() does not, so the test ends that hold once it has looked.
		HeldHelper held;
		held.begin = reinterpret_cast<std::uintptr_t>(range);
		held.end = held.begin + size;
		held.release = release.get();
		held.holdMilliseconds = c.leave ? 200 : 10000;
		heldHelper.store(&held);
		void* const handler = ::AddVectoredExceptionHandler(1, hold_at_guard_page);
		ASSERT_NE(handler, nullptr);

		const auto threads = threads_of([&] {
			REL::page_toucher toucher(true);
			ASSERT_TRUE(toucher.started());
			toucher.touch(range, size);
			for (int wait = 0; wait < 1000 && !held.holding.load(); ++wait) {
				::Sleep(5);
			}
			ASSERT_TRUE(held.holding.load()) << "the helper never touched the range";
			if (c.leave) {
				toucher.leave_range();
				EXPECT_FALSE(held.holding.load()) << "leave_range() returned while the helper was held in the range";
				held.rangeGone.store(true);
			} else {
				toucher.stop();
				EXPECT_TRUE(held.holding.load()) << "stop() waited for the helper";
				::SetEvent(release.get());
			}
		});
		EXPECT_TRUE(threads.end_after(1)) << threads.started() << " started, " << threads.ended() << " ended";
		EXPECT_FALSE(held.resumedAfterGone.load()) << "the helper read the range after leave_range() returned";
		// Stopped while held, it touches no further page.
		EXPECT_EQ(held.holds.load(), 1);

		::RemoveVectoredExceptionHandler(handler);
		heldHelper.store(nullptr);
		ASSERT_TRUE(::VirtualFree(range, 0, MEM_RELEASE));
	}
}

TEST(AddressLibraryLoad, ATableGoesOnlyOnceItsHelperHasLeftItAndOneThatLoadedWaitsForNothing)
{
	// The helper is held inside its chunk of the table the load builds. A load
	// whose file fails at its last entry unmaps its table before it returns: it
	// must wait for the helper first. A load that succeeds keeps the table: it
	// returns with the helper still held, and the table goes only with the
	// database, once the helper has left.
	if (REL::page_toucher::helpers_for(REL::page_toucher::process_processors()) == 0) {
		GTEST_SKIP() << "no helper on one processor";
	}
	fixture::TempDir dir;
	constexpr std::uint32_t big = entries_in(std::size_t{ 4 } << 20) + 1000;
	struct Case
	{
		const char* what;
		std::initializer_list<std::uint8_t> last;  // the last entry
		bool loads;
	};
	const Case cases[] = {
		{ "a type byte that cannot be decoded in the last entry", { 0x08 }, false },
		{ "a good file", { 0x11 }, true },
	};
	const ImportPatch mapping("MapViewOfFile", reinterpret_cast<void*>(&map_guarded_view));
	const ImportPatch unmapping("UnmapViewOfFile", reinterpret_cast<void*>(&unmap_watched_view));
	ASSERT_TRUE(mapping.patched() && unmapping.patched());
	systemMapView = reinterpret_cast<MapViewOfFileCall>(mapping.original());
	systemUnmapView = reinterpret_cast<UnmapViewOfFileCall>(unmapping.original());
	void* const handler = ::AddVectoredExceptionHandler(1, hold_at_guard_page);
	ASSERT_NE(handler, nullptr);

	for (std::size_t row = 0; row < std::size(cases); ++row) {
		const auto& c = cases[row];
		SCOPED_TRACE(c.what);
		const auto version = unique_version(15, static_cast<std::uint16_t>(row));
		const auto file = dir.path() / fmt::format("row{}.bin", row);
		fixture::write(file, big_file(version, big, 8, c.last));
		const SFSE::unique_handle release(::CreateEventW(nullptr, TRUE, FALSE, nullptr));
		ASSERT_TRUE(release);
		HeldHelper held;
		held.release = release.get();
		// A load that fails waits for the hold, which then ends on its own; one that
		// loads is looked at while the helper is still held.
		held.holdMilliseconds = c.loads ? 5000 : 300;
		held.writer = ::GetCurrentThreadId();
		heldHelper.store(&held);

		test_support::RecordedLog reports;
		{
			IDDatabase db;
			EXPECT_EQ(db.load_file(file.wstring(), version, false), c.loads);
			EXPECT_NE(held.view, nullptr) << "no table was mapped";
			EXPECT_GT(held.holds.load(), 0) << "the helper never touched the table";
			if (c.loads) {
				EXPECT_TRUE(held.holding.load()) << "the load waited for the helper, though its table stays";
				EXPECT_FALSE(held.unmapped.load());
				::SetEvent(release.get());
			} else {
				EXPECT_TRUE(held.unmapped.load()) << "the table of a failed load is still mapped";
			}
		}
		EXPECT_TRUE(held.unmapped.load());
		EXPECT_FALSE(held.unmappedWhileHeld.load()) << "the table was unmapped while the helper was held in it";
		heldHelper.store(nullptr);
	}
	::RemoveVectoredExceptionHandler(handler);
}

TEST(AddressLibraryLoad, HelperThreadsFollowTheProcessorsTheProcessMayUse)
{
	struct Case
	{
		unsigned processors;
		unsigned helpers;
	};
	// None on one processor, where a helper only takes turns with the decoder; one
	// on more, as more take faults no faster.
	const Case cases[] = { { 0, 0 }, { 1, 0 }, { 2, 1 }, { 3, 1 }, { 64, 1 } };
	for (const auto& c : cases) {
		EXPECT_EQ(REL::page_toucher::helpers_for(c.processors), c.helpers) << c.processors << " processors";
	}

	// The same through a real load on this machine, held to one and to two processors.
	fixture::TempDir dir;
	DWORD_PTR process = 0;
	DWORD_PTR system = 0;
	ASSERT_TRUE(::GetProcessAffinityMask(::GetCurrentProcess(), &process, &system));
	const std::uint32_t big = entries_in(std::size_t{ 4 } << 20) + 1000;
	std::uint16_t row = 0;
	for (const unsigned processors : { 1u, 2u }) {
		SCOPED_TRACE(fmt::format("{} processors", processors));
		DWORD_PTR mask = 0;
		for (DWORD_PTR bit = 1; bit != 0 && static_cast<unsigned>(std::popcount(static_cast<std::uint64_t>(mask))) < processors; bit <<= 1) {
			mask |= process & bit;
		}
		if (static_cast<unsigned>(std::popcount(static_cast<std::uint64_t>(mask))) < processors) {
			continue;
		}
		ASSERT_TRUE(::SetProcessAffinityMask(::GetCurrentProcess(), mask));
		const auto version = unique_version(13, row++);
		const auto file = dir.path() / fmt::format("{}.bin", processors);
		fixture::write(file, big_file(version, big, 8, { 0x11 }));
		IDDatabase db;
		bool loaded = false;
		const auto threads = threads_of([&] { loaded = db.load_file(file.wstring(), version, false); });
		EXPECT_TRUE(threads.end_after(static_cast<int>(processors - 1))) << threads.started() << " started";
		::SetProcessAffinityMask(::GetCurrentProcess(), process);
		EXPECT_TRUE(loaded);
		EXPECT_EQ(REL::page_toucher::process_processors(), std::popcount(static_cast<std::uint64_t>(process)));
		EXPECT_EQ(db.helpers_started(), processors - 1);
		EXPECT_EQ(db.id2offset(big), big);
	}
}

TEST(AddressLibraryLoad, IdsDenseEnoughGetADirectIndexOthersSortedPairs)
{
	// The index has a slot for every id below twice the count; an id at or above
	// that, in any place of the file, turns the table into pairs. Either way every
	// id resolves to its offset and no id between them resolves.
	fixture::TempDir dir;
	struct Case
	{
		const char* what;
		std::vector<Pair> pairs;
		bool indexed;
	};
	const auto spread = [](std::uint64_t count, std::uint64_t step, std::uint64_t last) {
		std::vector<Pair> pairs;
		for (std::uint64_t i = 1; i < count; ++i) {
			pairs.push_back({ i * step, 0x1000 + 8 * i });
		}
		pairs.push_back({ last, 0x5921f58 });
		return pairs;
	};
	std::vector<Case> cases = {
		{ "ids 1 to 1000", spread(1000, 1, 1000), true },
		{ "the largest id the last slot of the index", spread(1000, 1, 1999), true },
		{ "the largest id one past the index", spread(1000, 1, 2000), false },
		{ "every other id, the largest in the last slot", spread(1000, 2, 1999), true },
		{ "ids as sparse as the table allows", spread(1000, 1000, database::max_table_id), false },
		{ "offset 0 and the largest offset", { { 1, 0 }, { 2, database::max_table_offset } }, true },
	};
	{
		// The far id first: the index is given up after a single entry.
		auto first = spread(1000, 1, 5000);
		std::rotate(first.begin(), first.end() - 1, first.end());
		cases.push_back({ "the largest id first", first, false });
		// The far id last, after the ids fell: the index is given up at the end.
		auto falling = spread(1000, 1, 1000);
		std::reverse(falling.begin(), falling.end());
		falling.push_back({ 2000, 0x77 });
		falling.erase(falling.begin());
		cases.push_back({ "ids falling, then one past the index", falling, false });
	}
	for (std::size_t row = 0; row < cases.size(); ++row) {
		const auto& c = cases[row];
		SCOPED_TRACE(c.what);
		const auto version = unique_version(14, static_cast<std::uint16_t>(row));
		const auto file = dir.path() / fmt::format("row{}.bin", row);
		fixture::write(file, fixture::encoded(version, c.pairs));
		test_support::RecordedLog reports;
		IDDatabase db;
		ASSERT_TRUE(db.load_file(file.wstring(), version, false));
		EXPECT_TRUE(reports.records().empty());
		EXPECT_EQ(!db.table().index.empty(), c.indexed);
		EXPECT_EQ(db.entries().size(), c.pairs.size());
		std::uint64_t offset = 0;
		for (const auto& pair : c.pairs) {
			EXPECT_EQ(db.id2offset(pair.id), pair.offset) << pair.id;
			if (std::none_of(c.pairs.begin(), c.pairs.end(), [&](const Pair& other) { return other.id == pair.id + 1; })) {
				EXPECT_FALSE(db.table().find(pair.id + 1, offset)) << pair.id + 1;
			}
		}
		EXPECT_FALSE(db.table().find(0, offset) && c.pairs.front().id != 0);
		EXPECT_FALSE(db.table().find(std::uint64_t{ 1 } << 32 | 1, offset));

		// A second user reads the table as its creator left it.
		IDDatabase user;
		ASSERT_TRUE(user.load_file(file.wstring(), version, false));
		EXPECT_EQ(user.unpack_count(), 0u);
		EXPECT_EQ(user.entries().size(), c.pairs.size());
		EXPECT_EQ(user.id2offset(c.pairs.back().id), c.pairs.back().offset);
	}
}

TEST(AddressLibraryLoad, UnrecoverableFailuresEndTheProcessWithExitCode1)
{
	const fixture::TempDir dir("unrecoverable");
	const auto version = unique_version(5);
	const auto goodFile = dir.path() / "good.bin";
	fixture::write(goodFile, fixture::encoded(version, std::vector<Pair>{ { 10, 0xA0 }, { 20, 0xB0 } }));
	const auto formatOne = dir.path() / "format1.bin";
	fixture::write(formatOne, fixture::header({ .format = 1 }));
	const auto otherVersion = dir.path() / "other.bin";
	fixture::write(otherVersion, fixture::file({ .parts = { 1, 7, 33, 0 }, .count = 1 }, { 0x11 }));

	struct Case
	{
		const char* what;
		std::function<void()> act;
		std::string file;
		std::string message;
	};
	const Case cases[] = {
		{ "a file that cannot be opened, even with the fail flag clear",
			[&] { IDDatabase db; (void)db.load_file((dir.path() / "missing.bin").wstring(), version, false); },
			std::string(fromInclude), std::string(messages::open_failed) },
		{ "format 1, even with the fail flag clear",
			[&] { IDDatabase db; (void)db.load_file(formatOne.wstring(), version, false); },
			"src/REL/ID/IDDatabase.cpp",
			"Unsupported address library format: 1\nCompiled IDDatabase version: 2\nThis means this script extender plugin is incompatible with the address library available for this version of the game, and thus does not support it." },
		{ "a version mismatch with the fail flag set",
			[&] { IDDatabase db; (void)db.load_file(otherVersion.wstring(), version, true); },
			"src/REL/ID/IDDatabase.cpp", "Address library version mismatch.\nRead-in: 1.7.33.0" },
		{ "an id between two of the table's",
			[&] { IDDatabase db; if (db.load_file(goodFile.wstring(), version, true)) { (void)db.id2offset(15); } },
			"src/REL/ID/IDDatabase.cpp",
			"Failed to find the id within the address library: 15\nCompiled IDDatabase version: 2\nThis means this script extender plugin is incompatible with the address library for this version of the game, and thus does not support it." },
	};
	for (std::size_t row = 0; row < std::size(cases); ++row) {
		const auto& c = cases[row];
		SCOPED_TRACE(c.what);
		const ReportFile report(dir.path() / fmt::format("report{}.txt", row));
		const auto child = standin::RunInChild(std::to_string(row), [&] { report.capture(); c.act(); });
		EXPECT_EQ(child.exitCode, 1u) << child.Describe();
		EXPECT_EQ(report.text(), c.file + "\t" + c.message);
	}
}

TEST(AddressLibraryRealFile, LoadsIntoTheSharedTableAndAttaches)
{
	QLK_PUBLISHED_FILE(path);
	const Version version(1, 7, 36, 0);
	IDDatabase creator;
	ASSERT_TRUE(creator.load_file(path.wstring(), version, true));
	const auto table = creator.entries();
	ASSERT_EQ(table.size(), 838945u);
	EXPECT_EQ(table.front().id, 1u);
	EXPECT_EQ(table.front().offset, 0x1000u);
	EXPECT_EQ(table.back().id, 1047856u);
	EXPECT_TRUE(std::adjacent_find(table.begin(), table.end(), [](const auto& l, const auto& r) { return l.id >= r.id; }) == table.end());
	for (const std::uint64_t id : { 885862u, 57291u, 57293u, 57289u }) {
		EXPECT_NE(database::find(std::span<const database::Entry>(table), id), nullptr) << id;
	}

	IDDatabase user;
	ASSERT_TRUE(user.load_file(path.wstring(), version, true));
	EXPECT_EQ(user.unpack_count(), 0u);
	for (const auto& [id, offset] : fixture::published_offsets) {
		EXPECT_EQ(creator.id2offset(id), offset) << id;
		EXPECT_EQ(user.id2offset(id), offset) << id;
	}
}

namespace
{
	// Enough entries that decoding takes a while next to a lock hand-over; the
	// offsets follow from the id, so every table can be checked row by row. Their
	// steps take two operand bytes, so a file cut at 60% still seems to have room
	// for every entry and is refused only when its decode runs out.
	constexpr std::uint64_t kManyEntries = 200000;

	std::uint64_t offset_of(std::uint64_t id, std::uint64_t shift)
	{
		return 0x1000 + 0x1234 * id + shift;
	}

	Bytes many_entries(const Version& version, std::uint64_t shift, std::uint64_t count = kManyEntries)
	{
		std::vector<Pair> pairs;
		pairs.reserve(count);
		for (std::uint64_t id = 1; id <= count; ++id) {
			pairs.push_back({ id, offset_of(id, shift) });
		}
		return fixture::encoded(version, pairs);
	}

	// Every row is id and offset_of(id, shift), ids 1 to count: "" or the first wrong row.
	std::string wrong_row(std::span<const IDDatabase::Entry> table, std::uint64_t shift, std::uint64_t count = kManyEntries)
	{
		if (table.size() != count) {
			return fmt::format("{} rows", table.size());
		}
		for (std::size_t i = 0; i < table.size(); ++i) {
			if (table[i].id != i + 1 || table[i].offset != offset_of(i + 1, shift)) {
				return fmt::format("row {} is id {} offset {:#x}", i, table[i].id, table[i].offset);
			}
		}
		return {};
	}
}

namespace
{
	// Two users in turn load the file while a table planted by the test lies under
	// the name: each loads without a report, on the planted rows (offset_of shifted
	// by 4) when it attaches, else on a table it built from its own file.
	void expect_loads_beside(const std::filesystem::path& file, const Version& version, bool attaches, std::uint64_t count,
		const std::function<bool()>& plantedUntouched)
	{
		for (int user = 0; user < 2; ++user) {
			SCOPED_TRACE(user);
			test_support::RecordedLog reports;
			IDDatabase db;
			ASSERT_TRUE(db.load_file(file.wstring(), version, false));
			EXPECT_TRUE(reports.records().empty());
			EXPECT_EQ(db.unpack_count(), attaches ? 0u : 1u);
			EXPECT_EQ(wrong_row(db.entries(), attaches ? 4 : 0, count), "");
			EXPECT_TRUE(plantedUntouched());
		}
	}
}

TEST(AddressLibraryLoad, AUserWaitingOnAFailingCreatorNeverTakesItsHalfTable)
{
	// The creator's file ends at 60% of its entries; the other user waits on the
	// lock meanwhile and must then build the table from its own good file.
	fixture::TempDir dir;
	const auto version = unique_version(6);
	const auto goodBytes = many_entries(version, 0);
	const auto good = dir.path() / "good.bin";
	fixture::write(good, goodBytes);
	const auto cut = dir.path() / "cut.bin";
	fixture::write(cut, Bytes(goodBytes.begin(), goodBytes.begin() + static_cast<std::ptrdiff_t>(goodBytes.size() * 6 / 10)));
	const auto lockName = mapping_name(version) + L"-lock";

	test_support::RecordedLog reports;
	for (int round = 0; round < 20; ++round) {
		SCOPED_TRACE(round);
		// Holding the lock lines both up: the damaged one queues first and so builds first.
		const SFSE::unique_handle lock(::CreateMutexW(nullptr, TRUE, lockName.c_str()));
		ASSERT_TRUE(lock);
		IDDatabase damaged;
		IDDatabase sound;
		bool damagedLoaded = true;
		bool soundLoaded = false;
		std::thread first([&] { damagedLoaded = damaged.load_file(cut.wstring(), version, false); });
		::Sleep(20);
		std::thread second([&] { soundLoaded = sound.load_file(good.wstring(), version, false); });
		::Sleep(20);
		::ReleaseMutex(lock.get());
		first.join();
		second.join();

		ASSERT_TRUE(soundLoaded);
		EXPECT_EQ(wrong_row(sound.entries(), 0), "");
		EXPECT_EQ(sound.id2offset(kManyEntries), offset_of(kManyEntries, 0));
		// Had the sound one come first, the damaged one attaches to its table.
		if (damagedLoaded) {
			EXPECT_EQ(damaged.unpack_count(), 0u);
			EXPECT_EQ(wrong_row(damaged.entries(), 0), "");
		}
	}
	for (const auto& record : reports.records()) {
		EXPECT_EQ(record.text, messages::locate_failed(path_text(cut), version, "Microsoft Store"));
	}
}

TEST(AddressLibraryLoad, AnUnfinishedTableUnderTheNameIsNeitherUsedNorWritten)
{
	// What a creator killed while decoding leaves when another process still holds
	// its mapping: rows up to where it stopped, no finished mark.
	fixture::TempDir dir;
	struct Case
	{
		const char* what;
		std::size_t rowsWritten;
		std::uint64_t mark;
		bool attaches;
	};
	const Case cases[] = {
		{ "killed before the first row", 0, 0, false },
		{ "killed half way", kManyEntries / 2, 0, false },
		{ "killed after the last row, before the mark", kManyEntries, 0, false },
		{ "a mark that is not the finished one", kManyEntries, database::finished_mark ^ 1, false },
		{ "finished", kManyEntries, database::finished_mark, true },
	};
	for (std::size_t row = 0; row < std::size(cases); ++row) {
		const auto& c = cases[row];
		SCOPED_TRACE(c.what);
		const auto version = unique_version(7, static_cast<std::uint16_t>(row));
		const auto file = dir.path() / fmt::format("row{}.bin", row);
		const auto bytes = many_entries(version, 0);
		fixture::write(file, bytes);

		// The planted rows carry other offsets: whoever uses them shows it.
		planted::Table table(mapping_name(version), database::shared_table_size(kManyEntries));
		ASSERT_TRUE(table.made());
		std::vector<IDDatabase::Entry> rows;
		for (std::uint64_t id = 1; id <= c.rowsWritten; ++id) {
			rows.push_back({ id, offset_of(id, 4) });
		}
		table.Fill(planted::SourceOf(bytes), rows, c.mark);
		// The header counts every slot, however far the rows went.
		table.ClaimSlots(kManyEntries + 1);
		const auto before = table.Bytes();

		expect_loads_beside(file, version, c.attaches, kManyEntries, [&] { return table.Bytes() == before; });
	}
}

TEST(AddressLibraryLoad, OnlyATableBuiltFromTheSameFileIsUsedAndNoOtherIsWritten)
{
	// Finished tables under the name that another process holds: built from another
	// file (the address library changed while a game held the table, or another
	// build of a plugin made it), or out of this process's reach. Each holds other
	// offsets: whoever uses one shows it.
	constexpr std::uint64_t kEntries = 2000;
	enum class Holder
	{
		table,
		event,  // the name belongs to an object of another kind
	};
	struct Case
	{
		const char* what;
		Holder holder;
		std::uint64_t room;  // entries the planted table has room for
		std::uint64_t count;  // entries its record says it holds
		std::uint32_t pointerSize;
		std::uint64_t digestChange;  // a header of other bytes
		const wchar_t* sddl;  // what it lets others do; null: anything
		bool attaches;
		bool asPairs = false;  // the rows as sorted pairs, as for ids too sparse for an index
		std::uint32_t claimedSlots = 0;  // index slots its header claims; 0: those filled
	};
	const Case cases[] = {
		{ "built from this very file", Holder::table, kEntries, kEntries, 8, 0, nullptr, true },
		{ "built from this very file, as sorted pairs", Holder::table, kEntries, kEntries, 8, 0, nullptr, true, true },
		{ "this file's record, claiming every slot the index may have", Holder::table, kEntries, kEntries, 8, 0, nullptr, true, false,
			static_cast<std::uint32_t>(database::index_capacity(kEntries)) },
		{ "this file's record, claiming a slot more than the index may have", Holder::table, kEntries, kEntries, 8, 0, nullptr, false,
			false, static_cast<std::uint32_t>(database::index_capacity(kEntries) + 1) },
		{ "this file's record, claiming all the slots there are", Holder::table, kEntries, kEntries, 8, 0, nullptr, false, false,
			0xFFFFFFFF },
		{ "more entries", Holder::table, 2 * kEntries, 2 * kEntries, 8, 0, nullptr, false },
		{ "fewer entries", Holder::table, kEntries / 2, kEntries / 2, 8, 0, nullptr, false },
		{ "this file's record, room for no entry", Holder::table, 0, kEntries, 8, 0, nullptr, false },
		{ "another pointer size", Holder::table, kEntries, kEntries, 4, 0, nullptr, false },
		{ "another header, same count and pointer size", Holder::table, kEntries, kEntries, 8, 1, nullptr, false },
		{ "this file's record, nobody else may open it", Holder::table, kEntries, kEntries, 8, 0, L"D:", false },
		{ "this file's record, others may only read it", Holder::table, kEntries, kEntries, 8, 0, L"D:(A;;GR;;;WD)", false },
		{ "an event under the name", Holder::event, 0, 0, 0, 0, nullptr, false },
	};
	fixture::TempDir dir;
	for (std::size_t row = 0; row < std::size(cases); ++row) {
		const auto& c = cases[row];
		SCOPED_TRACE(c.what);
		const auto version = unique_version(10, static_cast<std::uint16_t>(row));
		const auto file = dir.path() / fmt::format("row{}.bin", row);
		const auto bytes = many_entries(version, 0, kEntries);
		fixture::write(file, bytes);

		SFSE::unique_handle event;
		std::optional<planted::Table> table;
		std::vector<std::uint8_t> before;
		if (c.holder == Holder::event) {
			event.reset(::CreateEventW(nullptr, TRUE, FALSE, mapping_name(version).c_str()));
			ASSERT_TRUE(event);
		} else {
			table.emplace(mapping_name(version), database::shared_table_size(c.room), c.sddl);
			ASSERT_TRUE(table->made());
			std::vector<IDDatabase::Entry> rows;
			for (std::uint64_t id = 1; id <= c.room; ++id) {
				rows.push_back({ id, offset_of(id, 4) });
			}
			auto source = planted::SourceOf(bytes);
			source.address_count = static_cast<std::uint32_t>(c.count);
			source.pointer_size = c.pointerSize;
			source.header_digest ^= c.digestChange;
			table->Fill(source, rows, database::finished_mark, c.asPairs);
			if (c.claimedSlots != 0) {
				table->ClaimSlots(c.claimedSlots);
			}
			before = table->Bytes();
		}

		expect_loads_beside(file, version, c.attaches, kEntries, [&] { return !table || table->Bytes() == before; });
	}
}

TEST(AddressLibraryLoad, WithoutTheLockNoUserDecodesIntoAnotherUsersTable)
{
	// The lock's name taken by another kind of object: the lock cannot be made,
	// and users starting together race for the table's name. Their files differ in
	// every offset, so a table that two of them decoded into shows it.
	fixture::TempDir dir;
	test_support::RecordedLog reports;
	constexpr std::size_t kUsers = 6;
	constexpr std::uint64_t kEntries = 2000;
	const auto version = unique_version(8);
	const SFSE::unique_handle blocker(::CreateEventW(nullptr, TRUE, FALSE, (mapping_name(version) + L"-lock").c_str()));
	ASSERT_TRUE(blocker);
	std::vector<std::filesystem::path> files;
	for (std::size_t user = 0; user < kUsers; ++user) {
		files.push_back(dir.path() / fmt::format("user{}.bin", user));
		fixture::write(files.back(), many_entries(version, 0x100 * user, kEntries));
	}
	// The table goes with its last user at the end of each round.
	for (int round = 0; round < 150; ++round) {
		SCOPED_TRACE(round);
		std::vector<IDDatabase> users(kUsers);
		std::vector<char> loaded(kUsers, 0);
		fixture::StartGate start(kUsers);
		std::vector<std::thread> threads;
		for (std::size_t user = 0; user < kUsers; ++user) {
			threads.emplace_back([&, user] {
				start.arrive_and_wait();
				loaded[user] = users[user].load_file(files[user].wstring(), version, false);
			});
		}
		for (auto& thread : threads) {
			thread.join();
		}

		// One that decoded holds its own file's table; one that attached, a table
		// some other user decoded and finished.
		for (std::size_t user = 0; user < kUsers; ++user) {
			SCOPED_TRACE(user);
			ASSERT_TRUE(loaded[user]);
			if (users[user].unpack_count() != 0) {
				EXPECT_EQ(wrong_row(users[user].entries(), 0x100 * user, kEntries), "");
			} else {
				const auto first = users[user].entries().empty() ? 0 : users[user].entries()[0].offset;
				const auto owner = (first - offset_of(1, 0)) / 0x100;
				ASSERT_LT(owner, kUsers);
				EXPECT_NE(users[owner].unpack_count(), 0u);
				EXPECT_EQ(wrong_row(users[user].entries(), 0x100 * owner, kEntries), "");
			}
		}
	}
	EXPECT_TRUE(reports.records().empty());
}

TEST(AddressLibraryLoad, AFileCutWhileItOpensIsReadNoFurtherThanMapped)
{
	// Another program (a mod manager replacing the file) cuts it and writes it back
	// again and again; every load must read the whole file or report it, never
	// read past what it mapped.
	fixture::TempDir dir;
	const auto version = unique_version(9);
	const auto whole = many_entries(version, 0, 20000);
	const auto file = dir.path() / "changing.bin";
	fixture::write(file, whole);

	std::atomic<bool> done{ false };
	std::thread writer([&] {
		const SFSE::unique_file_handle handle(::CreateFileW(file.c_str(), GENERIC_READ | GENERIC_WRITE,
			FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING, 0, nullptr));
		while (!done.load()) {
			// Both fail while a load has the file mapped; that is the point.
			LARGE_INTEGER at{};
			at.QuadPart = 100;
			::SetFilePointerEx(handle.get(), at, nullptr, FILE_BEGIN);
			::SetEndOfFile(handle.get());
			at.QuadPart = 0;
			::SetFilePointerEx(handle.get(), at, nullptr, FILE_BEGIN);
			DWORD written = 0;
			::WriteFile(handle.get(), whole.data(), static_cast<DWORD>(whole.size()), &written, nullptr);
			// Whole for a while, so that loads also start on the whole file.
			::Sleep(1);
		}
	});

	const auto locate = messages::locate_failed(path_text(file), version, "Microsoft Store");
	for (int attempt = 0; attempt < 600; ++attempt) {
		test_support::RecordedLog reports;
		IDDatabase db;
		if (db.load_file(file.wstring(), version, false)) {
			EXPECT_EQ(wrong_row(db.entries(), 0, 20000), "");
		} else {
			ASSERT_EQ(reports.records().size(), 1u);
			EXPECT_EQ(reports.records()[0].text, locate);
		}
	}
	done = true;
	writer.join();
}

TEST(AddressLibraryLoad, ATableWhoseCreatorGaveUpWhileThisGameWaitedLeavesTheNameToThisGame)
{
	// An unfinished table lies under the name as the game looks for it, and its
	// creator holds the lock; it gives up before this game gets the lock. This game
	// must then build the table under the name, for the games after it to use,
	// not keep the abandoned one alive under it and build its own out of reach.
	fixture::TempDir dir;
	const auto version = unique_version(21);
	const auto file = dir.path() / "lib.bin";
	const std::vector<Pair> pairs = { { 1, 0x1000 }, { 2, 0x2000 }, { 3, 0x3000 } };
	fixture::write(file, fixture::encoded(version, pairs));

	std::optional<planted::Table> abandoned;
	abandoned.emplace(mapping_name(version), database::shared_table_size(pairs.size()));
	ASSERT_TRUE(abandoned->made());
	const SFSE::unique_handle lock(::CreateMutexW(nullptr, TRUE, (mapping_name(version) + L"-lock").c_str()));
	ASSERT_TRUE(lock);

	IDDatabase db;
	bool loaded = false;
	std::thread game([&] { loaded = db.load_file(file.wstring(), version, false); });
	// The game has looked for the table long before this, and waits on the lock.
	::Sleep(300);
	abandoned.reset();
	::ReleaseMutex(lock.get());
	game.join();

	ASSERT_TRUE(loaded);
	EXPECT_EQ(db.unpack_count(), 1u);
	EXPECT_EQ(db.id2offset(2), 0x2000u);
	EXPECT_TRUE(mapping_exists(version));
	IDDatabase next;
	ASSERT_TRUE(next.load_file(file.wstring(), version, false));
	EXPECT_EQ(next.unpack_count(), 0u);
}

TEST(AddressLibraryLoad, AHelperStartedBeforeAnotherUserMadeTheTableEndsWithTheLoad)
{
	// No table when the load first looks, so it starts its helper; by the time it
	// holds the lock another user has made one, which it attaches to. The helper,
	// given nothing to touch, must end with the load, not wait with the database
	// (the game's is never destroyed) for a range that never comes.
	if (REL::page_toucher::helpers_for(REL::page_toucher::process_processors()) == 0) {
		GTEST_SKIP() << "no helper on one processor";
	}
	fixture::TempDir dir;
	const auto version = unique_version(16);
	const auto bytes = many_entries(version, 0);
	const auto file = dir.path() / "lib.bin";
	fixture::write(file, bytes);
	const SFSE::unique_handle lock(::CreateMutexW(nullptr, TRUE, (mapping_name(version) + L"-lock").c_str()));
	ASSERT_TRUE(lock);

	IDDatabase db;
	bool loaded = false;
	std::optional<planted::Table> table;
	const int startedBefore = threadsStarted.load();
	const auto threads = threads_of([&] {
		std::thread loader([&] { loaded = db.load_file(file.wstring(), version, false); });
		// The loader's helper runs: the table was looked for and not found.
		for (int wait = 0; wait < 500 && threadsStarted.load() - startedBefore < 1; ++wait) {
			::Sleep(10);
		}
		// The planted rows carry other offsets: using them shows the attach.
		table.emplace(mapping_name(version), database::shared_table_size(kManyEntries));
		std::vector<IDDatabase::Entry> rows;
		for (std::uint64_t id = 1; id <= kManyEntries; ++id) {
			rows.push_back({ id, offset_of(id, 4) });
		}
		table->Fill(planted::SourceOf(bytes), rows);
		table->ClaimSlots(kManyEntries + 1);
		::ReleaseMutex(lock.get());
		loader.join();
	});
	ASSERT_TRUE(table->made());
	ASSERT_TRUE(loaded);
	EXPECT_EQ(db.helpers_started(), 1u);
	EXPECT_EQ(db.unpack_count(), 0u);
	EXPECT_EQ(wrong_row(db.entries(), 4), "");
	// The helper's thread (the loader's own is not the plugin's, so not counted),
	// while the database still holds the table.
	EXPECT_TRUE(threads.end_after(1)) << threads.started() << " started, " << threads.ended() << " ended";
}
