// The project's encoder writes the address library files that the stand-in
// game ships and the fault tests damage: what it writes the plugin must read back
// pair for pair, or every test built on it tests the wrong file.

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "Encoder.h"
#include "support/ReaderComparison.h"

// Each table of identifier and offset pairs is encoded under three name lengths, then decoded from
// the same bytes twice: once through the plugin's reader, whose header, end position and pairs are
// checked against the input, and once against the reference decoder. Fatal assertions guard the
// steps that later checks depend on.
TEST(EncoderRoundTrip, ReaderGivesBackEveryPairInOrder)
{
	constexpr auto max = std::numeric_limits<std::uint64_t>::max();
	struct Case
	{
		const char* name;
		std::uint32_t pointerSize;
		std::vector<addrlib::Pair> pairs;
	};
	// Steps are taken modulo 2^64, so in "wrap both ways" the identifier going from max to 0 is a
	// step of +1, and from 0 to max - 1 a step of -2. With pointer size 0 the reader refuses
	// scaled entries, so the encoder must write those offsets unscaled.
	const Case cases[] = {
		{ "empty", 8, {} },
		{ "game ids", 8, { { 57289, 0x1000 }, { 57291, 0x1010 }, { 57293, 0x1020 }, { 885862, 0x5000000 } } },
		{ "wrap both ways", 8, { { max, max }, { 0, 0 }, { max - 1, 8 }, { 1, max - 7 } } },
		{ "every relative step", 8, { { 1, 8 }, { 2, 16 }, { 0x101, 0x808 }, { 0x100, 0x800 }, { 0x10100, 0x80800 }, { 0x100, 0x800 } } },
		{ "absolute widths", 8, { { 0xFFFF, 0xFFFF }, { 0xFFFF'FFFF, 0xFFFF'FFFF }, { 0x1'0000'0000, 0x1'0000'0000 } } },
		{ "not multiples", 8, { { 1, 7 }, { 2, 15 }, { 3, 17 }, { 4, 0x100001 } } },
		{ "pointer size 0", 0, { { 1, 8 }, { 2, 16 }, { 3, 24 } } },
		{ "pointer size 1", 1, { { 1, 1 }, { 2, 2 }, { 3, 300 } } },
		{ "pointer size 3", 3, { { 1, 3 }, { 2, 6 }, { 3, 3 * 300 }, { 4, 3 * 70000 + 1 } } },
		{ "pointer size max", 0xFFFF'FFFF, { { 1, 0xFFFF'FFFF }, { 2, 2 * 0xFFFF'FFFFull }, { 3, max } } },
		{ "repeated ids", 8, { { 5, 8 }, { 5, 16 }, { 4, 24 } } },
	};
	for (const auto& [name, pointerSize, pairs] : cases) {
		// The 40-byte name exceeds the 19 bytes the header keeps, so the stored length is compared
		// below, not the text.
		for (const std::string& label : { std::string(), std::string("Starfield.exe"), std::string(40, 'L') }) {
			SCOPED_TRACE(fmt::format("{}, name of {} bytes", name, label.size()));
			const REL::Version version(1, 7, 36, 0);
			const auto bytes = addrlib::encode(version, label, pointerSize, pairs);
			const auto reading = native::ReadWithPlugin(bytes);
			ASSERT_EQ(reading.header_error, REL::database::error::none);
			EXPECT_EQ(reading.header.version, version);
			EXPECT_EQ(reading.header.pointer_size, pointerSize);
			EXPECT_EQ(reading.header.stored_name_length, label.size());
			ASSERT_TRUE(reading.entries_read);
			ASSERT_EQ(reading.unpacked.code, REL::database::error::none);
			// Stopping short would mean the encoder wrote bytes that no entry accounts for.
			EXPECT_EQ(reading.end, bytes.size());
			// Fatal, because the loop indexes both tables by the same position.
			ASSERT_EQ(reading.table.size(), pairs.size());
			for (std::size_t i = 0; i < pairs.size(); ++i) {
				EXPECT_EQ(reading.table[i].id, pairs[i].id) << i;
				EXPECT_EQ(reading.table[i].offset, pairs[i].offset) << i;
			}
			const auto differences = native::CompareWithReference(bytes);
			EXPECT_EQ(differences.reading, "");
			EXPECT_EQ(differences.table, "");
		}
	}
}
