// How long the first resolution's load takes against what it cannot avoid: the
// floor is reading the file and writing a table of the same size into fresh
// memory. Every figure is the best of several runs.

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <limits>
#include <random>
#include <vector>

#include <windows.h>

#include "REL/ID/Format.h"
#include "REL/ID/IDDatabase.h"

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

	double best_of(int runs, const std::function<double()>& run)
	{
		double best = std::numeric_limits<double>::infinity();
		for (int i = 0; i < runs; ++i) {
			best = std::min(best, run());
		}
		return best;
	}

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
}

int main(int argc, char** argv)
{
	if (argc != 2) {
		std::fprintf(stderr, "usage: addrlib-bench FILE\n");
		return 2;
	}
	const std::filesystem::path path(argv[1]);
	const std::wstring file = path.wstring();

	std::ifstream in(path, std::ios::binary);
	const std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
	REL::database::reader input(bytes);
	REL::database::header_t header;
	if (header.read(input) != REL::database::error::none || header.address_count == 0) {
		std::fprintf(stderr, "addrlib-bench: %s is not a usable address library\n", argv[1]);
		return 1;
	}
	const std::size_t count = header.address_count;
	std::printf("file: %s, %zu entries, %zu bytes\n", path.filename().string().c_str(), count, bytes.size());

	const double floor = best_of(20, [&] { return floor_run(file, count); });
	const double mappingFloor = best_of(20, [&] { return mapping_floor_run(count); });

	bool allCold = true;
	const double cold = best_of(20, [&] {
		REL::IDDatabase db;
		const double start = now_ms();
		const bool loaded = db.load_file(file, header.version, false);
		const double elapsed = now_ms() - start;
		allCold &= loaded && db.unpack_count() == 1;
		return elapsed;
	});
	if (!allCold) {
		std::fprintf(stderr, "addrlib-bench: a cold load found the table already built (is another program holding it?)\n");
		return 1;
	}

	REL::IDDatabase creator;
	if (!creator.load_file(file, header.version, false)) {
		return 1;
	}
	bool allAttached = true;
	const double attach = best_of(50, [&] {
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
	const auto table = creator.table();
	for (auto& id : ids) {
		id = table[random() % table.size()].id;
	}
	const double resolve = best_of(5, [&] {
		std::uint64_t sum = 0;
		const double start = now_ms();
		for (const auto id : ids) {
			sum += creator.id2offset(id);
		}
		const double elapsed = now_ms() - start;
		sink = sum;
		return elapsed;
	});

	std::printf("floor (read the file, write %zu x 16 bytes to fresh memory): %.3f ms\n", count, floor);
	std::printf("writes alone into a fresh shared mapping: %.3f ms\n", mappingFloor);
	std::printf("cold load (open and map the file, create the mapping, decode into it, sorted): %.3f ms\n", cold);
	std::printf("attach to the existing table: %.3f ms\n", attach);
	std::printf("%zu resolutions (id2offset): %.3f ms, %.1f ns each\n", lookups, resolve, resolve * 1e6 / lookups);
	std::printf("cold-load/floor ratio: %.2f\n", cold / floor);
	return 0;
}
