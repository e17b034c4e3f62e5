#include "AddressLibrary.h"

#include <filesystem>
#include <fstream>
#include <map>
#include <system_error>

#include <fmt/format.h>
#include <windows.h>

#include "Encoder.h"
#include "Game.h"
#include "OffsetTableLock.h"
#include "Output.h"

namespace standin
{
	namespace
	{
		// Deterministic, so that every run of one build writes the same bytes:
		// runs at the same time then share the plugin's offset table safely.
		struct Random
		{
			std::uint64_t state = 0x9E3779B97F4A7C15ull;
			std::uint64_t next()
			{
				state ^= state << 13;
				state ^= state >> 7;
				state ^= state << 17;
				return state;
			}
		};

		std::uintptr_t ImageBase()
		{
			return reinterpret_cast<std::uintptr_t>(::GetModuleHandleW(nullptr));
		}

		std::filesystem::path LibraryFolder()
		{
			return std::filesystem::current_path() / L"Data" / L"SFSE" / L"Plugins";
		}

		std::wstring LibraryFileName(const Options& options)
		{
			if (!options.addressLibraryFileName.empty()) {
				return options.addressLibraryFileName;
			}
			return Widen(fmt::format("versionlib-{}{}.bin", options.game.text("-"), options.steam ? "" : "-1"));
		}

		bool WriteFile(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes)
		{
			std::ofstream out(path, std::ios::binary | std::ios::trunc);
			out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
			return static_cast<bool>(out);
		}

		// The plugin keeps its decoded table in a mapping named after the game
		// version and platform, shared by every process of the Wine session. A run
		// with a file of unknown content takes the lock alone, so that it neither
		// attaches to a table built from another file nor leaves one for others.
		// The lock goes with the process, however the plugin ends it.
		void LockOffsetTable(bool exclusive)
		{
			HANDLE file = OpenOffsetTableLockFile();
			if (file == INVALID_HANDLE_VALUE) {
				PrintLine(fmt::format("addrlib: offset-table-lock unavailable error={}", ::GetLastError()));
				return;
			}
			OVERLAPPED overlapped{};
			if (!::LockFileEx(file, exclusive ? LOCKFILE_EXCLUSIVE_LOCK : 0, 0, 1, 0, &overlapped)) {
				PrintLine(fmt::format("addrlib: offset-table-lock failed error={}", ::GetLastError()));
				return;
			}
			// The handle stays open on purpose: the lock lasts until the process ends.
			PrintLine(fmt::format("addrlib: offset-table-lock {}", exclusive ? "exclusive" : "shared"));
		}
	}

	std::vector<std::pair<std::uint64_t, std::uint64_t>> AddressLibraryPairs()
	{
		const std::uintptr_t base = ImageBase();
		std::map<std::uint64_t, std::uint64_t> table;
		Random random;

		// Decoys with every kind of step between neighbours, so that the file uses
		// the whole range of entry codes: runs of +1, small and medium steps up,
		// big jumps, offsets that go up and down, scaled and not. Every offset stays
		// below 4 GiB, as a game image's do: the plugin refuses a larger one.
		std::uint64_t id = 3;
		std::uint64_t offset = 0x1000;
		for (int i = 0; i < 3200; ++i) {
			const std::uint64_t r = random.next();
			switch (r % 8) {
			case 0: case 1: case 2: id += 1; break;
			case 3: case 4: id += 2 + (r >> 8) % 250; break;
			case 5: case 6: id += 300 + (r >> 8) % 3000; break;
			default: id += 70000 + (r >> 8) % 200000; break;
			}
			switch ((r >> 32) % 7) {
			case 0: offset += 8; break;
			case 1: offset += 8 * (2 + (r >> 40) % 200); break;
			case 2: offset += 1 + (r >> 40) % 200; break;
			case 3: offset -= std::min<std::uint64_t>(offset - 0x1000, 8 * (1 + (r >> 40) % 100)); break;
			case 4: offset += 0x2000 + (r >> 40) % 0x4000; break;
			case 5: offset = 0x1000 + (r >> 40) % 0x300000; break;
			default: offset = 0x10000000ull + (r >> 36); break;
			}
			table[id] = offset;
		}
		for (const auto& published : game::PublishedAddresses()) {
			table[published.id] = published.address - base;
		}
		return { table.begin(), table.end() };
	}

	bool PrepareAddressLibrary(const Options& options)
	{
		const std::uintptr_t base = ImageBase();
		PrintLine(fmt::format("addrlib: image-base {}", Hex(base)));
		for (const auto& published : game::PublishedAddresses()) {
			PrintLine(fmt::format("addrlib: id={} offset={} target={}", published.id, Hex(published.address - base), published.what));
		}

		std::error_code error;
		const std::filesystem::path folder = LibraryFolder();
		const std::filesystem::path path = folder / LibraryFileName(options);
		bool ours = false;

		switch (options.addressLibrary) {
		case AddressLibraryMode::none:
			PrintLine("addrlib: none");
			break;
		case AddressLibraryMode::keep:
			if (std::filesystem::exists(path, error)) {
				PrintLine(fmt::format("addrlib: kept path={}", Quote(Narrow(path.wstring()))));
				break;
			}
			[[fallthrough]];
		case AddressLibraryMode::generate: {
			std::vector<addrlib::Pair> pairs;
			for (const auto& [id, offset] : AddressLibraryPairs()) {
				pairs.push_back({ id, offset });
			}
			const auto bytes = addrlib::encode(options.game, "Starfield.exe", 8, pairs);
			std::filesystem::create_directories(folder, error);
			if (!WriteFile(path, bytes)) {
				PrintLine(fmt::format("standin: error cannot write the address library path={}", Quote(Narrow(path.wstring()))));
				return false;
			}
			ours = true;
			PrintLine(fmt::format("addrlib: written path={} entries={} bytes={}", Quote(Narrow(path.wstring())), pairs.size(), bytes.size()));
			break;
		}
		case AddressLibraryMode::copy:
			std::filesystem::create_directories(folder, error);
			if (!std::filesystem::copy_file(options.addressLibrarySource, path, std::filesystem::copy_options::overwrite_existing, error)) {
				PrintLine(fmt::format("standin: error cannot copy the address library from={} error={}",
					Quote(Narrow(options.addressLibrarySource)), Quote(error.message())));
				return false;
			}
			PrintLine(fmt::format("addrlib: copied from={} path={}", Quote(Narrow(options.addressLibrarySource)), Quote(Narrow(path.wstring()))));
			break;
		}

		if (options.loadPlugin && options.offsetTableLock) {
			LockOffsetTable(!ours);
		} else if (options.loadPlugin) {
			PrintLine("addrlib: offset-table-lock none");
		}
		return true;
	}
}
