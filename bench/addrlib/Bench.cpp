// How long the first resolution's load takes against what it cannot avoid: the
// floor is reading the file and writing a table of the same size into fresh
// memory, on one thread. Every figure is given as the median, the best and the
// spread of its runs, so that one run shows whether a difference is noise. The
// floor, the fresh-mapping writes and the cold load take turns, round after
// round: a load on the machine that comes and goes then hits all three alike, and
// the ratio is taken within each round.

#include <algorithm>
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

	// The runs of one figure.
	class Figure
	{
	public:
		void add(double value) { _values.push_back(value); }
		void measure(int runs, const std::function<double()>& run)
		{
			for (int i = 0; i < runs; ++i) {
				add(run());
			}
		}

		[[nodiscard]] double quantile(double q) const
		{
			auto sorted = _values;
			std::sort(sorted.begin(), sorted.end());
			const double at = q * static_cast<double>(sorted.size() - 1);
			const auto below = static_cast<std::size_t>(at);
			const auto above = std::min(below + 1, sorted.size() - 1);
			return sorted[below] + (sorted[above] - sorted[below]) * (at - static_cast<double>(below));
		}
		[[nodiscard]] double median() const { return quantile(0.5); }
		[[nodiscard]] double best() const { return quantile(0.0); }

		// "median M, best B, middle half Q1-Q3, all B-W (N runs)"
		[[nodiscard]] std::string summary(const char* unit, int decimals) const
		{
			char text[200];
			std::snprintf(text, sizeof(text), "median %.*f%s, best %.*f, middle half %.*f-%.*f, all %.*f-%.*f (%zu runs)",
				decimals, median(), unit, decimals, best(), decimals, quantile(0.25), decimals, quantile(0.75),
				decimals, best(), decimals, quantile(1.0), _values.size());
			return text;
		}

	private:
		std::vector<double> _values;
	};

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
	if (argc != 2 && argc != 3) {
		std::fprintf(stderr, "usage: addrlib-bench FILE [ROUNDS]\n");
		return 2;
	}
	const std::filesystem::path path(argv[1]);
	const std::wstring file = path.wstring();
	const int rounds = argc == 3 ? std::max(1, std::atoi(argv[2])) : 30;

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

	Figure floor, mappingFloor, cold, ratio;
	bool allCold = true;
	for (int round = 0; round < rounds; ++round) {
		const double floorRun = floor_run(file, count);
		floor.add(floorRun);
		mappingFloor.add(mapping_floor_run(count));

		REL::IDDatabase db;
		const double start = now_ms();
		const bool loaded = db.load_file(file, header.version, false);
		const double coldRun = now_ms() - start;
		allCold &= loaded && db.unpack_count() == 1;
		cold.add(coldRun);
		ratio.add(coldRun / floorRun);
	}
	if (!allCold) {
		std::fprintf(stderr, "addrlib-bench: a cold load found the table already built (is another program holding it?)\n");
		return 1;
	}

	// The decoder alone, into a table that is already in memory: what the cold
	// load adds to the page faults.
	Figure decode;
	{
		std::vector<REL::database::Entry> table(count);
		decode.measure(rounds, [&] {
			REL::database::reader entries = input;
			const double start = now_ms();
			const auto decoded = REL::database::unpack(entries, header, table);
			const double elapsed = now_ms() - start;
			sink = decoded.decoded + table[count - 1].offset;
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
	const auto table = creator.table();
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

	std::printf("floor (read the file, write %zu x 16 bytes to fresh memory): %s\n", count, floor.summary(" ms", 3).c_str());
	std::printf("writes alone into a fresh shared mapping: %s\n", mappingFloor.summary(" ms", 3).c_str());
	std::printf("cold load (open and map the file, create the mapping, decode into it, sorted): %s\n", cold.summary(" ms", 3).c_str());
	std::printf("decode alone into a table already in memory: %s; %.2f ns per entry at the median\n",
		decode.summary(" ms", 3).c_str(), decode.median() * 1e6 / static_cast<double>(count));
	std::printf("attach to the existing table: %s\n", attach.summary(" ms", 3).c_str());
	std::printf("%zu resolutions (id2offset): %s; %.1f ns each at the median\n", lookups, resolve.summary(" ms", 1).c_str(),
		resolve.median() * 1e6 / lookups);
	std::printf("cold load/floor within each round: %s\n", ratio.summary("", 2).c_str());
	std::printf("cold-load/floor ratio: %.2f (median of the rounds; best cold load against best floor %.2f)\n", ratio.median(),
		cold.best() / floor.best());
	return 0;
}
