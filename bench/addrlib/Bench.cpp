// How long the first resolution's load takes against what it cannot avoid: the
// floor is reading the file and writing a table of the same size into fresh
// memory, on one thread. Every figure is given as the median, the best and the
// spread of its runs, so that one run shows whether a difference is noise. The
// floor, the fresh-mapping writes and the cold load take turns, round after
// round: a load on the machine that comes and goes then hits all three alike, and
// the ratio is taken within each round.

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include <windows.h>

#include "REL/ID/Format.h"
#include "Encoder.h"
#include "REL/ID/IDDatabase.h"
#include "REL/ID/PageToucher.h"
#include "support/Figure.h"

namespace
{
	double now_ms()
	{
		static const double frequency = [] {
			LARGE_INTEGER f;
			::QueryPerformanceFrequency(&f);
			return static_cast<double>(f.QuadPart);
		}();
		LARGE_INTEGER t;
		::QueryPerformanceCounter(&t);
		return static_cast<double>(t.QuadPart) * 1000.0 / frequency;
	}

	using bench::Figure;

	volatile std::uint64_t sink;

	// Reads the whole file into fresh memory and writes count entries into fresh
	// memory: the work no loader can skip.
	double floor_run(const std::wstring& path, std::size_t count)
	{
		const double start = now_ms();
		const HANDLE file = ::CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
		LARGE_INTEGER size{};
		::GetFileSizeEx(file, &size);
		auto* bytes = static_cast<std::uint8_t*>(::VirtualAlloc(nullptr, static_cast<SIZE_T>(size.QuadPart), MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE));
		DWORD read = 0;
		::ReadFile(file, bytes, static_cast<DWORD>(size.QuadPart), &read, nullptr);
		::CloseHandle(file);
		auto* table = static_cast<REL::database::Entry*>(::VirtualAlloc(nullptr, count * sizeof(REL::database::Entry), MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE));
		for (std::size_t i = 0; i < count; ++i) {
			table[i] = { i + bytes[i % read], i * 8 };
		}
		const double elapsed = now_ms() - start;
		sink = table[count - 1].id;
		::VirtualFree(table, 0, MEM_RELEASE);
		::VirtualFree(bytes, 0, MEM_RELEASE);
		return elapsed;
	}

	// The same writes into a fresh paging-file-backed mapping, the kind the table
	// must live in: shows what the mapping itself costs on this system (under Wine
	// it is a shared file mapping, dearer per page than private memory).
	double mapping_floor_run(std::size_t count)
	{
		const std::uint64_t size = count * sizeof(REL::database::Entry);
		const double start = now_ms();
		const HANDLE mapping = ::CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE,
			static_cast<DWORD>(size >> 32), static_cast<DWORD>(size), nullptr);
		auto* table = static_cast<REL::database::Entry*>(::MapViewOfFile(mapping, FILE_MAP_READ | FILE_MAP_WRITE, 0, 0, static_cast<SIZE_T>(size)));
		for (std::size_t i = 0; i < count; ++i) {
			table[i] = { i, i * 8 };
		}
		const double elapsed = now_ms() - start;
		sink = table[count - 1].id;
		::UnmapViewOfFile(table);
		::CloseHandle(mapping);
		return elapsed;
	}

	struct Library
	{
		std::wstring path;
		std::vector<std::uint8_t> bytes;
		REL::database::header_t header;
		REL::database::reader entries;  // just after the header
	};

	bool read_library(const std::filesystem::path& path, Library& library)
	{
		std::ifstream in(path, std::ios::binary);
		library.path = path.wstring();
		library.bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
		library.entries = REL::database::reader(library.bytes);
		return library.header.read(library.entries) == REL::database::error::none && library.header.address_count != 0;
	}

	// Files of half and twice the real one's entries, ids as dense as in it: its
	// first half, and it followed by itself shifted past its largest id and offset.
	bool write_resized(const Library& real, const std::filesystem::path& folder, std::filesystem::path& half, std::filesystem::path& twice)
	{
		std::vector<REL::database::Entry> table(real.header.address_count);
		REL::database::reader input = real.entries;
		if (REL::database::unpack(input, real.header, table).code != REL::database::error::none) {
			return false;
		}
		std::vector<addrlib::Pair> pairs;
		std::uint64_t topId = 0;
		std::uint64_t topOffset = 0;
		for (const auto& entry : table) {
			pairs.push_back({ entry.id, entry.offset });
			topId = std::max(topId, entry.id);
			topOffset = std::max(topOffset, entry.offset);
		}
		const auto name = std::string(real.header.name_view());
		const auto write = [&](const std::filesystem::path& path, std::span<const addrlib::Pair> rows) {
			const auto bytes = addrlib::encode(real.header.version, name, real.header.pointer_size, rows);
			std::ofstream out(path, std::ios::binary | std::ios::trunc);
			out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
			return static_cast<bool>(out);
		};
		std::error_code error;
		std::filesystem::create_directories(folder, error);
		half = folder / "versionlib-half.bin";
		twice = folder / "versionlib-twice.bin";
		std::vector<addrlib::Pair> doubled = pairs;
		for (const auto& pair : pairs) {
			doubled.push_back({ pair.id + topId, pair.offset + topOffset });
		}
		return write(half, std::span(pairs).first(pairs.size() / 2)) && write(twice, doubled);
	}

	// The phases of a cold load, between the moments it notes and its return.
	struct Phase
	{
		const char* what;
		REL::IDDatabase::load_moments::moment from;
		REL::IDDatabase::load_moments::moment to;  // count: the load's return
	};
	using Moments = REL::IDDatabase::load_moments;
	constexpr Phase phases[] = {
		{ "look for the table, start the helper", Moments::begun, Moments::helper_started },
		{ "open and map the file, read its header", Moments::helper_started, Moments::file_read },
		{ "make and take the table's lock", Moments::file_read, Moments::locked },
		{ "create and map the table", Moments::locked, Moments::table_mapped },
		{ "decode", Moments::table_mapped, Moments::decoded },
		{ "tell the helper to stop (no wait)", Moments::decoded, Moments::helper_stopped },
		{ "mark, unlock, close the file", Moments::helper_stopped, Moments::count },
	};
	constexpr std::size_t phase_count = std::size(phases);

	double ticks_ms(std::int64_t ticks)
	{
		static const double frequency = [] {
			LARGE_INTEGER f;
			::QueryPerformanceFrequency(&f);
			return static_cast<double>(f.QuadPart);
		}();
		return static_cast<double>(ticks) * 1000.0 / frequency;
	}

	// The system's load as Linux counts it, through Wine's view of the root; empty
	// where there is no such file.
	std::string load_average()
	{
		std::ifstream in("Z:\\proc\\loadavg");
		std::string one, five, fifteen;
		if (!(in >> one >> five >> fifteen)) {
			return "unknown";
		}
		return one + " " + five + " " + fifteen + " (1, 5, 15 min)";
	}

	struct ColdFigures
	{
		Figure floor, mappingFloor, cold, ratio, alone;
		Figure phase[phase_count];
		std::uint64_t tableBytes = 0;
		std::size_t indexSlots = 0;
		unsigned helpers = 0;
	};

	// Floor, fresh-mapping writes, cold load and a cold load that starts no helper
	// in turn, round after round.
	bool measure_cold(const Library& library, int rounds, ColdFigures& figures)
	{
		const std::size_t count = library.header.address_count;
		for (int round = 0; round < rounds; ++round) {
			const double floorRun = floor_run(library.path, count);
			figures.floor.add(floorRun);
			figures.mappingFloor.add(mapping_floor_run(count));

			{
				REL::IDDatabase db;
				Moments moments;
				db.time_loads(&moments);
				const double start = now_ms();
				const bool loaded = db.load_file(library.path, library.header.version, false);
				const double coldRun = now_ms() - start;
				LARGE_INTEGER end;
				::QueryPerformanceCounter(&end);
				if (!loaded || db.unpack_count() != 1) {
					std::fprintf(stderr, "addrlib-bench: a cold load found the table already built (is another program holding it?)\n");
					return false;
				}
				figures.cold.add(coldRun);
				figures.ratio.add(coldRun / floorRun);
				for (std::size_t i = 0; i < phase_count; ++i) {
					const std::int64_t to = phases[i].to == Moments::count ? end.QuadPart : moments.ticks[phases[i].to];
					figures.phase[i].add(ticks_ms(to - moments.ticks[phases[i].from]));
				}
				figures.tableBytes = db.table_bytes();
				figures.indexSlots = db.table().index.size();
				figures.helpers = db.helpers_started();
			}
			REL::IDDatabase single;
			single.set_helper_limit(0);
			const double singleStart = now_ms();
			const bool singleLoaded = single.load_file(library.path, library.header.version, false);
			figures.alone.add(now_ms() - singleStart);
			if (!singleLoaded || single.unpack_count() != 1) {
				return false;
			}
		}
		return true;
	}

	void print_cold(const char* what, const Library& library, const ColdFigures& figures)
	{
		const std::size_t count = library.header.address_count;
		std::printf("\n%s: %zu entries, %zu bytes; shared table %llu bytes (%s), %u page-touching helper(s)\n", what, count,
			library.bytes.size(), static_cast<unsigned long long>(figures.tableBytes),
			figures.indexSlots != 0 ? ("direct index of " + std::to_string(figures.indexSlots) + " slots").c_str() : "sorted pairs",
			figures.helpers);
		std::printf("  floor (read the file, write %zu x 16 bytes to fresh memory): %s\n", count, figures.floor.summary(" ms", 3).c_str());
		std::printf("  writes alone into a fresh shared mapping of %zu x 16 bytes: %s\n", count, figures.mappingFloor.summary(" ms", 3).c_str());
		std::printf("  cold load (open and map the file, create the mapping, decode into it): %s\n", figures.cold.summary(" ms", 3).c_str());
		std::printf("  cold load without helpers: %s; with/without %.2f at the medians\n", figures.alone.summary(" ms", 3).c_str(),
			figures.cold.median() / figures.alone.median());
		std::printf("  cold load/floor within each round: %s\n", figures.ratio.summary("", 2).c_str());
		std::printf("  cold-load/floor ratio: %.2f (median of the rounds; best cold load against best floor %.2f)\n",
			figures.ratio.median(), figures.cold.best() / figures.floor.best());
	}

	void print_phases(const ColdFigures& figures)
	{
		std::printf("  where the cold load goes:\n");
		for (std::size_t i = 0; i < phase_count; ++i) {
			std::printf("    %-40s %s\n", phases[i].what, figures.phase[i].summary(" ms", 3).c_str());
		}
	}
}

int main(int argc, char** argv)
{
	if (argc != 2 && argc != 3) {
		std::fprintf(stderr, "usage: addrlib-bench FILE [ROUNDS]\n");
		return 2;
	}
	const std::filesystem::path path(argv[1]);
	const int rounds = argc == 3 ? std::max(1, std::atoi(argv[2])) : 30;

	Library real;
	if (!read_library(path, real)) {
		std::fprintf(stderr, "addrlib-bench: %s is not a usable address library\n", argv[1]);
		return 1;
	}
	const auto& header = real.header;
	const std::size_t count = header.address_count;
	const std::wstring file = real.path;
	std::printf("file: %s, %zu entries, %zu bytes; this process may run on %u processors; load average %s\n",
		path.filename().string().c_str(), count, real.bytes.size(), REL::page_toucher::process_processors(), load_average().c_str());

	// The resized files lie beside the bench, where another build's bench can be
	// given them too.
	wchar_t self[MAX_PATH]{};
	::GetModuleFileNameW(nullptr, self, MAX_PATH);
	std::filesystem::path halfPath, twicePath;
	Library half, twice;
	if (!write_resized(real, std::filesystem::path(self).parent_path() / "bench-data", halfPath, twicePath) ||
		!read_library(halfPath, half) || !read_library(twicePath, twice)) {
		std::fprintf(stderr, "addrlib-bench: could not write the files of half and twice the size\n");
		return 1;
	}

	ColdFigures realCold, halfCold, twiceCold;
	if (!measure_cold(real, rounds, realCold) || !measure_cold(half, rounds, halfCold) || !measure_cold(twice, rounds, twiceCold)) {
		return 1;
	}

	// A two-processor machine: the load with its one helper against the load alone.
	ColdFigures twoCold;
	DWORD_PTR processMask = 0, systemMask = 0;
	::GetProcessAffinityMask(::GetCurrentProcess(), &processMask, &systemMask);
	const DWORD_PTR twoMask = [&] {
		DWORD_PTR mask = 0;
		for (DWORD_PTR bit = 1; bit != 0 && std::popcount(static_cast<std::uint64_t>(mask)) < 2; bit <<= 1) {
			mask |= processMask & bit;
		}
		return mask;
	}();
	const bool twoProcessors = std::popcount(static_cast<std::uint64_t>(twoMask)) == 2 &&
	                           ::SetProcessAffinityMask(::GetCurrentProcess(), twoMask) &&
	                           REL::page_toucher::process_processors() == 2;
	if (twoProcessors) {
		if (!measure_cold(real, rounds, twoCold)) {
			return 1;
		}
		::SetProcessAffinityMask(::GetCurrentProcess(), processMask);
	}

	// The decoder alone, into a table that is already in memory: what the cold
	// load adds to the page faults.
	Figure decode;
	{
		std::vector<std::uint8_t> body(static_cast<std::size_t>(REL::database::table_body_size(count)));
		decode.measure(rounds, [&] {
			std::fill(body.begin(), body.end(), std::uint8_t{ 0 });
			REL::database::reader entries = real.entries;
			REL::database::table_view built;
			const double start = now_ms();
			const auto decoded = REL::database::build_table(entries, header, body, built);
			const double elapsed = now_ms() - start;
			sink = decoded.decoded + built.index.size();
			return elapsed;
		});
	}

	REL::IDDatabase creator;
	if (!creator.load_file(file, header.version, false)) {
		return 1;
	}
	bool allAttached = true;
	Figure attach;
	attach.measure(50, [&] {
		REL::IDDatabase user;
		const double start = now_ms();
		const bool loaded = user.load_file(file, header.version, false);
		const double elapsed = now_ms() - start;
		allAttached &= loaded && user.unpack_count() == 0;
		return elapsed;
	});
	if (!allAttached) {
		std::fprintf(stderr, "addrlib-bench: attaching decoded the file\n");
		return 1;
	}

	constexpr std::size_t lookups = 1'000'000;
	std::vector<std::uint64_t> ids(lookups);
	std::mt19937_64 random(42);
	const auto table = creator.entries();
	for (auto& id : ids) {
		id = table[random() % table.size()].id;
	}
	Figure resolve;
	resolve.measure(5, [&] {
		std::uint64_t sum = 0;
		const double start = now_ms();
		for (const auto id : ids) {
			sum += creator.id2offset(id);
		}
		const double elapsed = now_ms() - start;
		sink = sum;
		return elapsed;
	});

	print_cold("the real file", real, realCold);
	print_phases(realCold);
	print_cold("half its size (its first half)", half, halfCold);
	print_cold("twice its size (it, then it again past its largest id)", twice, twiceCold);
	if (twoProcessors) {
		print_cold("on two processors, the real file", real, twoCold);
	} else {
		std::printf("\non two processors: not measured (the process could not be held to two)\n");
	}
	std::printf("\nthe real file:\n");
	std::printf("decode alone into a table already in memory: %s; %.2f ns per entry at the median\n",
		decode.summary(" ms", 3).c_str(), decode.median() * 1e6 / static_cast<double>(count));
	std::printf("attach to the existing table: %s\n", attach.summary(" ms", 3).c_str());
	std::printf("%zu resolutions (id2offset): %s; %.1f ns each at the median\n", lookups, resolve.summary(" ms", 1).c_str(),
		resolve.median() * 1e6 / lookups);
	std::printf("shared table: %llu bytes\n", static_cast<unsigned long long>(creator.table_bytes()));
	std::printf("%u processors; load average %s at the end\n", REL::page_toucher::process_processors(), load_average().c_str());
	std::printf("cold-load/floor ratio: %.2f (median of the rounds; best cold load against best floor %.2f)\n", realCold.ratio.median(),
		realCold.cold.best() / realCold.floor.best());
	return 0;
}
