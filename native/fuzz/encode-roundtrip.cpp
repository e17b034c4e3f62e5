// What the project's encoder writes, the plugin's reader must give back exactly:
// the header's fields and every pair in the order written, with the stream used
// up to its last byte. Pairs are arbitrary 64-bit values, so every code, every
// wrap-around and every scaled form the encoder picks is read back.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <fuzzer/FuzzedDataProvider.h>

#include "Encoder.h"
#include "REL/ID/Format.h"
#include "support/ReaderComparison.h"

namespace
{
	[[noreturn]] void Fail(const char* what, std::size_t index = 0)
	{
		std::fprintf(stderr, "round trip broken: %s (pair %zu)\n", what, index);
		std::abort();
	}

	// Small steps from the previous value reach the relative codes; whole values
	// reach the absolute ones.
	std::uint64_t NextValue(FuzzedDataProvider& in, std::uint64_t previous, std::uint32_t pointerSize)
	{
		switch (in.ConsumeIntegralInRange<int>(0, 5)) {
		case 0: return previous + 1;
		case 1: return previous + in.ConsumeIntegral<std::uint8_t>();
		case 2: return previous - in.ConsumeIntegral<std::uint16_t>();
		case 3: return in.ConsumeIntegral<std::uint32_t>();
		case 4: return previous + std::uint64_t{ pointerSize } * in.ConsumeIntegral<std::uint16_t>();
		default: return in.ConsumeIntegral<std::uint64_t>();
		}
	}
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
	FuzzedDataProvider in(data, size);
	const REL::Version version(in.ConsumeIntegral<std::uint16_t>(), in.ConsumeIntegral<std::uint16_t>(),
		in.ConsumeIntegral<std::uint16_t>(), in.ConsumeIntegral<std::uint16_t>());
	const std::uint32_t pointerSize = in.ConsumeBool() ? 8u : in.ConsumeIntegral<std::uint32_t>();
	const std::string name = in.ConsumeRandomLengthString(40);
	std::vector<addrlib::Pair> pairs;
	std::uint64_t id = 0;
	std::uint64_t offset = 0;
	while (in.remaining_bytes() > 0 && pairs.size() < 4096) {
		id = NextValue(in, id, 1);
		offset = NextValue(in, offset, pointerSize);
		pairs.push_back({ id, offset });
	}

	const auto bytes = addrlib::encode(version, name, pointerSize, pairs);
	const auto reading = native::ReadWithPlugin(bytes);
	const auto& header = reading.header;
	if (reading.header_error != REL::database::error::none) {
		Fail("header refused");
	}
	if (!(header.version == version) || header.pointer_size != pointerSize || header.address_count != pairs.size() ||
		header.stored_name_length != name.size() || header.name_view() != std::string_view(name).substr(0, 19)) {
		Fail("header fields changed");
	}
	if (!reading.entries_read || reading.unpacked.code != REL::database::error::none ||
		reading.unpacked.decoded != pairs.size()) {
		Fail("entries refused");
	}
	if (reading.end != bytes.size()) {
		Fail("stream not used up exactly");
	}
	for (std::size_t i = 0; i < pairs.size(); ++i) {
		if (reading.table[i].id != pairs[i].id || reading.table[i].offset != pairs[i].offset) {
			Fail("pair changed", i);
		}
	}
	const auto reference = native::ReadWithReference(bytes);
	if (const auto difference = native::CompareReadings(bytes, reading, reference); !difference.empty()) {
		Fail(difference.c_str());
	}
	// What the plugin then keeps of it: every pair, or a refusal naming the first
	// that does not fit.
	if (const auto difference = native::CompareTable(bytes, reference); !difference.empty()) {
		Fail(difference.c_str());
	}
	return 0;
}
