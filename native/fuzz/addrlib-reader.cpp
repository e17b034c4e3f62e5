// The address library file comes from a download: whatever its bytes, the
// reader must stay inside them, refuse what it cannot decode, and decode what it
// can exactly as the format says, from the header to the last entry. The sorted
// table must then answer every id it holds, and so must the offset table the
// plugin builds, or refuse the first id or offset it cannot hold.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <span>
#include <vector>

#include "support/ReaderComparison.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
	// The fuzzer's buffer is exactly the input: a read past it is an ASan report.
	const std::span<const std::uint8_t> bytes(data, size);
	auto reading = native::ReadWithPlugin(bytes);
	const auto reference = native::ReadWithReference(bytes);
	if (const auto difference = native::CompareReadings(bytes, reading, reference); !difference.empty()) {
		std::fprintf(stderr, "reader and reference differ: %s\n", difference.c_str());
		std::abort();
	}
	if (const auto difference = native::CompareTable(bytes, reference); !difference.empty()) {
		std::fprintf(stderr, "offset table and reference differ: %s\n", difference.c_str());
		std::abort();
	}
	if (!reading.entries_read || reading.unpacked.code != REL::database::error::none) {
		return 0;
	}
	std::vector<REL::database::Entry> decoded = reading.table;
	const bool distinct = REL::database::make_sorted(reading.table, reading.unpacked);
	bool repeats = false;
	for (std::size_t i = 1; i < reading.table.size(); ++i) {
		if (reading.table[i - 1].id > reading.table[i].id) {
			std::fprintf(stderr, "table not sorted at %zu\n", i);
			std::abort();
		}
		repeats |= reading.table[i - 1].id == reading.table[i].id;
	}
	if (distinct == repeats) {
		std::fprintf(stderr, "make_sorted says distinct=%d, the table %s repeats\n", distinct, repeats ? "has" : "has no");
		std::abort();
	}
	for (const auto& entry : decoded) {
		const auto* found = REL::database::find(reading.table, entry.id);
		if (!found || found->id != entry.id || (distinct && found->offset != entry.offset)) {
			std::fprintf(stderr, "id %llu not found after sorting\n", static_cast<unsigned long long>(entry.id));
			std::abort();
		}
		// Just past an id, find must not answer with a neighbour.
		if (const auto* next = REL::database::find(reading.table, entry.id + 1); next && next->id != entry.id + 1) {
			std::fprintf(stderr, "find answered a neighbour\n");
			std::abort();
		}
	}
	return 0;
}
