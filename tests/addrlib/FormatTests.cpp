// The platform-free reader: header fields, every entry code, and its errors.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <random>
#include <set>
#include <span>
#include <vector>

#include <fmt/format.h>

#include "Encoder.h"
#include "Fixtures.h"
#include "REL/ID/Format.h"

namespace
{
	namespace database = REL::database;
	using fixture::Bytes;

	// When headerError is not none, unpack was not called: result keeps its defaults and table
	// stays empty, so a test has to check headerError before it indexes table.
	struct Decoded
	{
		database::error headerError{};
		database::header_t header;
		database::unpack_result result;
		std::vector<database::Entry> table;
	};

	// The header and the entries go through one reader, so unpack starts at the byte where
	// header_t::read stopped.
	Decoded decode(const Bytes& bytes)
	{
		Decoded out;
		database::reader input(bytes);
		out.headerError = out.header.read(input);
		if (out.headerError == database::error::none) {
			// unpack fills a table that already has address_count rows. A row it leaves untouched
			// keeps 0xDEADBEEF in both fields and cannot pass for a decoded zero.
			out.table.assign(out.header.address_count, { 0xDEADBEEF, 0xDEADBEEF });
			out.result = database::unpack(input, out.header, out.table);
		}
		return out;
	}

	// Anything after the last entry is never read; it also moves decoding onto the
	// unchecked path that runs while a whole longest entry is left.
	Bytes padded(Bytes bytes)
	{
		// The longest entry is 17 bytes, a type byte and two 8-byte operands, so 32 more bytes
		// leave a whole longest entry available even at the start of the last real one.
		bytes.insert(bytes.end(), 32, 0xEE);
		return bytes;
	}

	// The first entry (code 0, 8 + 8 bytes) sets the previous id and offset.
	Bytes with_previous(std::uint32_t pointerSize, std::uint64_t id, std::uint64_t offset, std::initializer_list<std::uint8_t> entry)
	{
		auto bytes = fixture::header({ .pointerSize = pointerSize, .count = 2 });
		bytes.push_back(0x00);
		fixture::put(bytes, id, 8);
		fixture::put(bytes, offset, 8);
		bytes.insert(bytes.end(), entry.begin(), entry.end());
		return bytes;
	}
}

// A type byte holds the id code in its low four bits, the offset code in bits 4 to 6 and the
// scaling flag in bit 7. For 0x92 0x05 after (1000, 0x1000), id code 2 adds the byte 5 to give
// 1005, while scaled offset code 1 divides 0x1000 by 8, raises 0x200 to 0x201 and multiplies back
// to 0x1008.
TEST(AddressLibraryEntries, EveryCodeDecodesFromThePreviousEntry)
{
	struct Case
	{
		const char* what;
		std::uint32_t pointerSize;
		std::uint64_t previousId, previousOffset;
		std::initializer_list<std::uint8_t> entry;
		std::uint64_t id, offset;
	};
	// Arithmetic is modulo 2^64 and the division before scaling rounds down. With pointer size 12,
	// offset 131 becomes 10, plus 1 is 11, times 12 is 132. The scaled qword 0x2000000000000001
	// times 8 loses its top bit and leaves 8.
	const Case cases[] = {
		{ "worked example", 8, 1000, 0x1000, { 0x92, 0x05 }, 1005, 0x1008 },
		{ "code 0: 8+8 bytes whatever came before", 8, 77, 0x5555, { 0x00, 1, 2, 3, 4, 5, 6, 7, 8, 0xF1, 0xF2, 0xF3, 0xF4, 0xF5, 0xF6, 0xF7, 0xF8 }, 0x0807060504030201, 0xF8F7F6F5F4F3F2F1 },
		{ "id 1: previous + 1, offset 1", 8, 10, 20, { 0x11 }, 11, 21 },
		{ "id 2: + byte", 8, 10, 20, { 0x22, 0xFF, 0x10 }, 10 + 0xFF, 20 + 0x10 },
		{ "id 3: - byte", 8, 300, 300, { 0x33, 0x2C, 0x2D }, 300 - 0x2C, 300 - 0x2D },
		{ "id 4: + word", 8, 10, 20, { 0x44, 0x34, 0x12, 0x78, 0x56 }, 10 + 0x1234, 20 + 0x5678 },
		{ "id 5: - word", 8, 0x10000, 0x20000, { 0x55, 0x34, 0x12, 0x78, 0x56 }, 0x10000 - 0x1234, 0x20000 - 0x5678 },
		{ "id 6: word", 8, 0xFFFFFF, 0xFFFFFF, { 0x66, 0x34, 0x12, 0x78, 0x56 }, 0x1234, 0x5678 },
		{ "id 7: dword", 8, 5, 5, { 0x77, 0x78, 0x56, 0x34, 0x12, 0xEF, 0xCD, 0xAB, 0x89 }, 0x12345678, 0x89ABCDEF },
		{ "offset 0 after id 1", 8, 1, 1, { 0x01, 8, 7, 6, 5, 4, 3, 2, 1 }, 2, 0x0102030405060708 },
		{ "wraps below zero", 8, 0, 1, { 0x33, 0x01, 0x02 }, ~0ull, ~0ull },
		{ "wraps above the top", 8, ~0ull, ~0ull - 1, { 0x21, 0x03 }, 0, 1 },
		{ "word subtraction wraps", 8, 1, 2, { 0x55, 0x02, 0x00, 0x03, 0x00 }, ~0ull, ~0ull },
		{ "scaled + 1", 8, 1, 0x1000, { 0x91 }, 2, 0x1008 },
		{ "scaled, previous not a multiple: remainder dropped", 8, 1, 0x1007, { 0x91 }, 2, 0x1008 },
		{ "scaled + byte", 8, 1, 0x1000, { 0xA1, 0x10 }, 2, 0x1080 },
		{ "scaled - byte", 8, 1, 0x1000, { 0xB1, 0x10 }, 2, 0xF80 },
		{ "scaled + word", 8, 1, 0x1000, { 0xC1, 0x00, 0x01 }, 2, 0x1800 },
		{ "scaled - word", 8, 1, 0x10000, { 0xD1, 0x00, 0x01 }, 2, 0xF800 },
		{ "scaled word", 8, 1, 0x10000, { 0xE1, 0x34, 0x12 }, 2, 0x1234 * 8 },
		{ "scaled dword", 8, 1, 0, { 0xF1, 0x78, 0x56, 0x34, 0x12 }, 2, 0x12345678ull * 8 },
		{ "scaled qword wraps when multiplied", 8, 1, 0, { 0x81, 1, 0, 0, 0, 0, 0, 0, 0x20 }, 2, 8 },
		{ "scale that is no power of two", 12, 1, 120, { 0xA1, 0x02 }, 2, 144 },
		{ "scale 12, remainder dropped", 12, 1, 131, { 0x91 }, 2, 132 },
		{ "scale 1", 1, 1, 100, { 0xA1, 0x05 }, 2, 105 },
		{ "pointer size 0 is harmless without scaling", 0, 1, 100, { 0x21, 0x05 }, 2, 105 },
	};
	for (const auto& c : cases) {
		const auto bytes = with_previous(c.pointerSize, c.previousId, c.previousOffset, c.entry);
		// Without padding the entry under test ends the file, so one shorter than 17 bytes takes
		// the checked path; with padding it takes the unchecked one. Both must give the same pair.
		for (const bool pad : { false, true }) {
			SCOPED_TRACE(fmt::format("{}{}", c.what, pad ? " (padded)" : ""));
			const auto d = decode(pad ? padded(bytes) : bytes);
			ASSERT_EQ(d.headerError, database::error::none);
			ASSERT_EQ(d.result.code, database::error::none);
			ASSERT_EQ(d.result.decoded, 2u);
			EXPECT_EQ(d.table[0].id, c.previousId);
			EXPECT_EQ(d.table[0].offset, c.previousOffset);
			EXPECT_EQ(d.table[1].id, c.id);
			EXPECT_EQ(d.table[1].offset, c.offset);
			// The order flags compare ids as unsigned 64-bit numbers after wrapping: a step from 0
			// to the top id counts as ascending, one from the top id to 0 does not.
			EXPECT_EQ(d.result.ascending, c.id >= c.previousId);
			EXPECT_EQ(d.result.strictly_ascending, c.id > c.previousId);
		}
	}
}

// decoded counts the whole entries before the bad one. In { 0x11, 0xF9 } the 0x11 needs no
// operands and decodes, then 0xF9 fails because its low four bits are 9 and id codes end at 7, so
// the count is 1.
TEST(AddressLibraryEntries, ABadEntryStopsDecodingWithItsError)
{
	using database::error;
	struct Case
	{
		const char* what;
		std::uint32_t pointerSize;
		std::uint32_t count;
		std::initializer_list<std::uint8_t> entries;
		error code;
		std::size_t decoded;
		bool paddingHelps;  // padding supplies the missing bytes of a truncated entry
	};
	// These rows pin the order of the checks: type byte, identifier operand, pointer size, offset
	// operand. { 0xF1, 0x01 } needs no identifier bytes, so pointer size 0 is reported before the
	// three missing offset bytes; { 0x87, 0x01 } lacks three identifier bytes and is truncated
	// before its scaled offset matters.
	const Case cases[] = {
		{ "type 0x08", 8, 1, { 0x08 }, error::unhandled_type, 0, false },
		{ "type 0x0F", 8, 1, { 0x0F }, error::unhandled_type, 0, false },
		{ "type 0xF9 after a good entry", 8, 2, { 0x11, 0xF9 }, error::unhandled_type, 1, false },
		{ "unhandled wins over missing operands", 8, 2, { 0x11, 0x0C }, error::unhandled_type, 1, false },
		{ "no type byte", 8, 2, { 0x11 }, error::truncated, 1, true },
		{ "identifier operand cut", 8, 1, { 0x17, 1, 2, 3 }, error::truncated, 0, true },
		{ "offset operand cut", 8, 1, { 0x70, 1, 2, 3, 4, 5, 6, 7, 8, 1 }, error::truncated, 0, true },
		{ "scaled entry with pointer size 0", 0, 2, { 0x11, 0x91 }, error::zero_pointer_size, 1, false },
		{ "pointer size 0 found before a cut offset", 0, 1, { 0xF1, 0x01 }, error::zero_pointer_size, 0, false },
		{ "a cut identifier is found before pointer size 0", 0, 1, { 0x87, 0x01 }, error::truncated, 0, true },
	};
	for (const auto& c : cases) {
		const auto bytes = fixture::file({ .pointerSize = c.pointerSize, .count = c.count }, c.entries);
		for (const bool pad : { false, true }) {
			SCOPED_TRACE(fmt::format("{}{}", c.what, pad ? " (padded)" : ""));
			// The padding would be read as the missing bytes and change the error. After { 0x11 }
			// with a count of 2, 0xEE would be taken as the type byte and give unhandled_type
			// instead of truncated.
			if (pad && c.paddingHelps) {
				continue;
			}
			const auto d = decode(pad ? padded(bytes) : bytes);
			ASSERT_EQ(d.headerError, error::none);
			EXPECT_EQ(d.result.code, c.code);
			EXPECT_EQ(d.result.decoded, c.decoded);
		}
	}
}

TEST(AddressLibraryHeader, ReadsEveryFieldAndRefusesOtherFormats)
{
	{
		SCOPED_TRACE("fields");
		// Each version part is stored in four bytes: 0x10001 becomes 1, 0x20007 becomes 7 and
		// 0xFFFF0000 becomes 0.
		const auto bytes = fixture::header({ .parts = { 0x10001, 0x20007, 36, 0xFFFF0000 }, .name = "Starfield.exe", .pointerSize = 8, .count = 0 });
		database::reader input(bytes);
		database::header_t header;
		ASSERT_EQ(header.read(input), database::error::none);
		EXPECT_EQ(header.format, 2u);
		EXPECT_EQ(header.version, REL::Version(1, 7, 36, 0));  // low 16 bits only
		EXPECT_EQ(header.name_view(), "Starfield.exe");
		EXPECT_STREQ(header.name, "Starfield.exe");
		EXPECT_EQ(header.pointer_size, 8u);
		EXPECT_EQ(header.address_count, 0u);
		// read has to stop exactly behind address_count, because unpack takes the next byte as the
		// first type byte.
		EXPECT_EQ(input.remaining(), 0u);
	}
	// 0x02000000 is the supported 2 with its bytes reversed, so a file in the other byte order is
	// refused too.
	for (const std::uint32_t format : { 0u, 1u, 3u, 0x02000000u }) {
		SCOPED_TRACE(fmt::format("format {}", format));
		// Only the format is needed to refuse a file: the rest may be missing.
		Bytes bytes;
		fixture::put(bytes, format, 4);
		database::reader input(bytes);
		database::header_t header;
		EXPECT_EQ(header.read(input), database::error::unsupported_format);
		EXPECT_EQ(header.format, format);
	}
	{
		const auto whole = fixture::header({ .name = "abc", .count = 1 });
		// The prefixes run from the empty file to one byte short of the whole header, so the read
		// of each field has to check what is left.
		for (std::size_t length = 0; length < whole.size(); ++length) {
			SCOPED_TRACE(fmt::format("header cut to {} bytes", length));
			const Bytes cut(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(length));
			database::reader input(cut);
			database::header_t header;
			EXPECT_EQ(header.read(input), database::error::truncated);
		}
	}
	{
		SCOPED_TRACE("name length beyond the file");
		auto bytes = fixture::header({ .name = "" });
		// The name length sits at byte 20, behind the format and four 4-byte version parts. All
		// ones make it 0xFFFFFFFF, far more than the bytes that follow.
		bytes[20] = bytes[21] = bytes[22] = bytes[23] = 0xFF;
		database::reader input(bytes);
		database::header_t header;
		EXPECT_EQ(header.read(input), database::error::truncated);
	}
}

// pointer_size and address_count directly follow the name, so read has to step over the whole
// stored length. Stepping over only 19 of 300 bytes would take both from the middle of the name.
TEST(AddressLibraryHeader, LongNameIsCutAtNineteenButWhollyConsumed)
{
	struct Case
	{
		std::string name;
		std::string kept;
	};
	const Case cases[] = {
		{ "", "" },
		{ "Starfield.exe", "Starfield.exe" },
		{ "nineteen-bytes-name", "nineteen-bytes-name" },
		{ "twenty-bytes-name-xy", "twenty-bytes-name-x" },
		{ std::string(300, 'n'), std::string(19, 'n') },
	};
	for (const auto& c : cases) {
		SCOPED_TRACE(c.name.size());
		const auto bytes = fixture::file({ .name = c.name, .pointerSize = 8, .count = 1 }, { 0x11 });
		const auto d = decode(bytes);
		ASSERT_EQ(d.headerError, database::error::none);
		EXPECT_EQ(d.header.name_view(), c.kept);
		EXPECT_EQ(std::string(d.header.name), c.kept);
		// The length in the file is kept as it was, so a cut name can be told from one of exactly
		// 19 bytes.
		EXPECT_EQ(d.header.stored_name_length, c.name.size());
		EXPECT_EQ(d.header.pointer_size, 8u);
		EXPECT_EQ(d.header.address_count, 1u);
		ASSERT_EQ(d.result.code, database::error::none);
		EXPECT_EQ(d.table[0].id, 1u);
		EXPECT_EQ(d.table[0].offset, 1u);
	}
}

// The first half compares pairs after a round trip, the second looks at which codes were written.
// From 0x76543211 to 0x76543218 is +7 unscaled, which costs an operand byte, but scaled by 8 it is
// the next unit and costs none. Changing a chosen step can therefore drop a code from the second
// half.
TEST(AddressLibraryEncoder, RoundTripsAndUsesEveryCode)
{
	using addrlib::Pair;
	// Steps chosen so that every identifier and offset code, scaled and not, is the
	// shortest choice somewhere, including the wrapping ones.
	const std::vector<Pair> chosen = {
		{ 0x0102030405060708, 0xF1F2F3F4F5F6F7F1 },  // code 0 / 0
		{ 0x0102030405060709, 0xF1F2F3F4F5F6F7F2 },  // 1 / 1
		{ 0x0102030405060800, 0xF1F2F3F4F5F6F800 },  // 2 / 2
		{ 0x01020304050607F0, 0xF1F2F3F4F5F6F7F3 },  // 3 / 3
		{ 0x0102030405061000, 0xF1F2F3F4F5F70001 },  // 4 / 4
		{ 0x0102030405060000, 0xF1F2F3F4F5F60003 },  // 5 / 5
		{ 0x1234, 0x4321 },                          // 6 / 6
		{ 0x12345678, 0x76543211 },                  // 7 / 7
		{ 0x12345679, 0x76543218 },                  // scaled: 1
		{ 0x1234567A, 0x76543218 + 8 * 0x80 },       // scaled: 2
		{ 0x1234567B, 0x76543218 },                  // scaled: 3
		{ 0x1234567C, 0x76543218 + 8 * 0x8000 },     // scaled: 4
		{ 0x1234567D, 0x76543218 },                  // scaled: 5
		{ 0x1234567E, 8 * 0x4000 },                  // scaled: 6
		{ 0x1234567F, 8 * 0xFFFFFFF0ull },           // scaled: 7, where unscaled needs 8 bytes
		{ 0x12345680, 8 * 0x123456789ull },          // scaled would be 8 bytes too: stays unscaled
		{ 0xFFFFFFFFFFFFFFFF, 0 },                   // code 0 id
		{ 0, 0xFFFFFFFFFFFFFFFF },                   // id + 1 wraps to 0; offset - 1 wraps
		{ 0, 0xFFFFFFFFFFFFFFFF },                   // repeated pair: + 0
	};
	// A fixed seed gives the same sequence on each run, so the entry number a failure prints can
	// be traced again.
	std::mt19937_64 random(20240229);
	std::vector<Pair> noisy;
	std::uint64_t id = 1;
	std::uint64_t offset = 0x1000;
	for (int i = 0; i < 5000; ++i) {
		const auto r = random();
		id += (r % 7 == 0) ? (r >> 8) % 0x30000 : 1 + (r >> 20) % 3;
		// About one step in five replaces the offset by a value that need not be a multiple of 8.
		// The others move it by multiples of 8, up or down, so its remainder lasts until the next
		// replacement.
		offset = (r % 5 == 0) ? (r >> 3) : offset + 8 * ((r >> 40) % 600) - ((r & 0x100) ? 8 * ((r >> 12) % 300) : 0);
		noisy.push_back({ id, offset });
	}

	struct Case
	{
		const char* what;
		const std::vector<Pair>* pairs;
		std::uint32_t pointerSize;
	};
	// Sizes 12 and 24 are no powers of two, so scaling needs a true division. Size 0 must produce
	// no scaled entry, since unpack would refuse one with zero_pointer_size.
	const Case cases[] = {
		{ "chosen steps, pointer size 8", &chosen, 8 },
		{ "chosen steps, pointer size 12", &chosen, 12 },
		{ "chosen steps, pointer size 1", &chosen, 1 },
		{ "chosen steps, pointer size 0", &chosen, 0 },
		{ "noisy steps, pointer size 8", &noisy, 8 },
		{ "noisy steps, pointer size 24", &noisy, 24 },
	};
	for (const auto& c : cases) {
		SCOPED_TRACE(c.what);
		const auto bytes = addrlib::encode(REL::Version(1, 2, 3, 4), "Name", c.pointerSize, *c.pairs);
		const auto d = decode(bytes);
		ASSERT_EQ(d.headerError, database::error::none);
		EXPECT_EQ(d.header.version, REL::Version(1, 2, 3, 4));
		EXPECT_EQ(d.header.name_view(), "Name");
		EXPECT_EQ(d.header.pointer_size, c.pointerSize);
		ASSERT_EQ(d.result.code, database::error::none);
		ASSERT_EQ(d.table.size(), c.pairs->size());
		for (std::size_t i = 0; i < d.table.size(); ++i) {
			ASSERT_EQ(d.table[i].id, (*c.pairs)[i].id) << "entry " << i;
			ASSERT_EQ(d.table[i].offset, (*c.pairs)[i].offset) << "entry " << i;
		}
	}

	// Walk the chosen file's type bytes: each code must have been used.
	const auto bytes = addrlib::encode(REL::Version(1, 2, 3, 4), "Name", 8, chosen);
	std::set<int> idCodes, offsetCodes, scaledCodes;
	// Operand bytes by code, the same for identifiers and offsets. The walk depends on them: for
	// 0x92 it moves 1 + 1 + 0 bytes, and a wrong length would make it read operands as types.
	constexpr std::size_t lengths[8] = { 8, 0, 1, 1, 2, 2, 2, 4 };
	// Entries start at byte 36: 24 bytes up to the end of the name length, 4 for "Name", 8 for
	// pointer size and count.
	for (std::size_t at = 24 + 4 + 8; at < bytes.size();) {
		const std::uint8_t type = bytes[at];
		idCodes.insert(type & 0x0F);
		((type & 0x80) ? scaledCodes : offsetCodes).insert((type >> 4) & 7);
		at += 1 + lengths[type & 7] + lengths[(type >> 4) & 7];
	}
	EXPECT_EQ(idCodes, (std::set<int>{ 0, 1, 2, 3, 4, 5, 6, 7 }));
	EXPECT_EQ(offsetCodes, (std::set<int>{ 0, 1, 2, 3, 4, 5, 6, 7 }));
	// Scaled code 0 is missing from the set because it takes 8 bytes just like the unscaled one,
	// and on a tie the encoder stays unscaled.
	EXPECT_EQ(scaledCodes, (std::set<int>{ 1, 2, 3, 4, 5, 6, 7 }));
}

TEST(AddressLibraryEncoder, ChoosesTheShortestEntry)
{
	struct Case
	{
		const char* what;
		std::uint64_t previousId, previousOffset, id, offset;
		std::uint32_t pointerSize;
		std::vector<std::uint8_t> entry;
	};
	// From 0x1000 to 0x1400 is 0x400, too much for a byte, but 0x80 units of 8 fit one. A repeated
	// pair costs two operand bytes, since code 1 adds 1 and the shortest way to add 0 is code 2
	// with a zero byte.
	const Case cases[] = {
		{ "neighbours", 1000, 0x1000, 1001, 0x1001, 8, { 0x11 } },
		{ "worked example", 1000, 0x1000, 1005, 0x1008, 8, { 0x92, 0x05 } },
		{ "scaled only when shorter", 1, 0x1000, 2, 0x1010, 8, { 0x21, 0x10 } },
		{ "scaled byte step", 1, 0x1000, 2, 0x1400, 8, { 0xA1, 0x80 } },
		{ "not a multiple stays unscaled", 1, 0x1000, 2, 0x1801, 8, { 0x41, 0x01, 0x08 } },
		{ "pointer size 0 never scales", 1, 0x1000, 2, 0x1800, 0, { 0x41, 0x00, 0x08 } },
		{ "same id", 7, 0, 7, 0, 8, { 0x22, 0x00, 0x00 } },
	};
	for (const auto& c : cases) {
		SCOPED_TRACE(c.what);
		const addrlib::Pair pairs[] = { { c.previousId, c.previousOffset }, { c.id, c.offset } };
		const auto bytes = addrlib::encode(REL::Version(1, 7, 36, 0), "", c.pointerSize, pairs);
		// The header's size does not depend on the count, and the first entry depends only on the
		// first pair. The one-pair file is therefore as long as everything before the second
		// entry.
		const auto first = addrlib::encode(REL::Version(1, 7, 36, 0), "", c.pointerSize, std::span(pairs, 1));
		const std::vector<std::uint8_t> entry(bytes.begin() + static_cast<std::ptrdiff_t>(first.size()), bytes.end());
		EXPECT_EQ(entry, c.entry);
	}
}

TEST(AddressLibraryLookup, FindsOnlyIdsTheTableHolds)
{
	// find needs ids in ascending order. The last id lies above 2^63, so a signed comparison would
	// place it before 10.
	const std::vector<database::Entry> table = { { 10, 0xA0 }, { 20, 0xB0 }, { 30, 0xC0 }, { 0xFFFFFFFFFFFFFFF0, 0xD0 } };
	struct Case
	{
		std::uint64_t id;
		std::int64_t offset;  // -1: absent
	};
	const Case cases[] = {
		{ 0, -1 }, { 9, -1 }, { 10, 0xA0 }, { 15, -1 }, { 20, 0xB0 }, { 29, -1 }, { 30, 0xC0 },
		{ 31, -1 }, { 0xFFFFFFFFFFFFFFF0, 0xD0 }, { 0xFFFFFFFFFFFFFFFF, -1 },
	};
	for (const auto& c : cases) {
		SCOPED_TRACE(c.id);
		const auto* entry = database::find(table, c.id);
		if (c.offset < 0) {
			EXPECT_EQ(entry, nullptr);
		} else {
			ASSERT_NE(entry, nullptr);
			EXPECT_EQ(entry->offset, static_cast<std::uint64_t>(c.offset));
		}
	}
	EXPECT_EQ(database::find(std::span<const database::Entry>{}, 10), nullptr);

	// Every table length up to a few halvings, every id in and around it.
	for (std::size_t length = 1; length <= 40; ++length) {
		// Row i holds id 2 * i and offset 100 * i, so odd ids within the table are gaps, 0 lies
		// below it and 2 * length + 1 above it. Id 6 sits in row 3 with offset 300, which is 50 *
		// 6.
		std::vector<database::Entry> even;
		for (std::uint64_t i = 1; i <= length; ++i) {
			even.push_back({ 2 * i, 100 * i });
		}
		for (std::uint64_t id = 0; id <= 2 * length + 1; ++id) {
			SCOPED_TRACE(fmt::format("length {}, id {}", length, id));
			const auto* entry = database::find(even, id);
			if (id % 2 == 0 && id != 0) {
				ASSERT_NE(entry, nullptr);
				EXPECT_EQ(entry->offset, 50 * id);
			} else {
				EXPECT_EQ(entry, nullptr);
			}
		}
	}
}

// A falling or repeated id does not stop decoding; the result's flags note it, and make_sorted
// takes them along with the table. ascending allows equal neighbours, so ids 1, 2, 2 are ascending
// but make_sorted returns false for them.
TEST(AddressLibraryLookup, UnsortedIdsAreSortedAndRepeatsNoticed)
{
	struct Case
	{
		const char* what;
		std::vector<addrlib::Pair> pairs;
		bool ascending, distinct;
	};
	const Case cases[] = {
		{ "ascending", { { 1, 10 }, { 2, 20 }, { 5, 50 } }, true, true },
		{ "ascending with a repeat", { { 1, 10 }, { 2, 20 }, { 2, 21 } }, true, false },
		{ "descending", { { 5, 50 }, { 2, 20 }, { 1, 10 } }, false, true },
		{ "unsorted above 2^63", { { 0x8000000000000000, 1 }, { 1, 10 }, { 0xFFFFFFFFFFFFFFFF, 2 } }, false, true },
		{ "unsorted with a repeat", { { 3, 30 }, { 1, 10 }, { 3, 31 } }, false, false },
	};
	for (const auto& c : cases) {
		SCOPED_TRACE(c.what);
		auto d = decode(addrlib::encode(REL::Version(1, 7, 36, 0), "", 8, c.pairs));
		ASSERT_EQ(d.result.code, database::error::none);
		EXPECT_EQ(d.result.ascending, c.ascending);
		EXPECT_EQ(database::make_sorted(d.table, d.result), c.distinct);
		EXPECT_TRUE(std::is_sorted(d.table.begin(), d.table.end(), [](const auto& l, const auto& r) { return l.id < r.id; }));
		for (const auto& pair : c.pairs) {
			const auto* entry = database::find(d.table, pair.id);
			// Only presence is asked here: a repeated id has two rows, and which of them find
			// gives is not checked.
			ASSERT_NE(entry, nullptr);
		}
	}
}

// The form depends on the largest id and the number of rows. Both forms can lose the first offset
// in their own way: in an index a later row meets a slot that is already filled, and among pairs a
// sort on ids alone may bring equal ids out of file order.
TEST(AddressLibraryTable, ARepeatedIdKeepsItsFirstOffsetInEitherForm)
{
	// The id 5 twice or more, its first offset 0x50. A large id sends a file to the
	// pairs.
	constexpr std::uint64_t far = 1u << 20;
	struct Case
	{
		const char* what;
		std::vector<addrlib::Pair> pairs;
		bool indexed;
	};
	const Case cases[] = {
		{ "index, the repeat next", { { 1, 0x10 }, { 5, 0x50 }, { 5, 0x51 }, { 7, 0x70 } }, true },
		{ "index, the repeat after larger ids", { { 5, 0x50 }, { 6, 0x60 }, { 7, 0x70 }, { 5, 0x51 } }, true },
		{ "index, ids falling, the repeat below the largest", { { 7, 0x70 }, { 5, 0x50 }, { 1, 0x10 }, { 5, 0x51 } }, true },
		{ "pairs, the repeat next", { { 1, 0x10 }, { 5, 0x50 }, { 5, 0x51 }, { far, 0x70 } }, false },
		{ "pairs, sorted after decoding", { { far, 0x70 }, { 5, 0x50 }, { 1, 0x10 }, { 5, 0x51 } }, false },
		{ "pairs, three times, sorted after decoding", { { 5, 0x50 }, { far, 0x70 }, { 5, 0x51 }, { 1, 0x10 }, { 5, 0x52 } }, false },
		// Enough rows that the sort is no longer a plain insertion sort.
		{ "pairs, many ids falling, each twice", [] {
			// These are 602 rows, with far to rule out the index. The second row of an id has an
			// offset one higher, 0x1258 and then 0x1259 for id 300. Id 5 comes three times and
			// must keep 0x50.
			std::vector<addrlib::Pair> pairs = { { far, 0x70 }, { 5, 0x50 } };
			for (std::uint64_t id = 300; id >= 1; --id) {
				pairs.push_back({ id, 0x1000 + 2 * id });
				pairs.push_back({ id, 0x1001 + 2 * id });
			}
			return pairs; }(), false },
		{ "index, many ids falling, each twice", [] {
			std::vector<addrlib::Pair> pairs = { { 5, 0x50 } };
			for (std::uint64_t id = 300; id >= 1; --id) {
				pairs.push_back({ id, 0x1000 + 2 * id });
				pairs.push_back({ id, 0x1001 + 2 * id });
			}
			return pairs; }(), true },
	};
	for (const auto& c : cases) {
		SCOPED_TRACE(c.what);
		const auto bytes = addrlib::encode(REL::Version(1, 7, 36, 0), "", 8, c.pairs);
		database::reader input(bytes);
		database::header_t header;
		ASSERT_EQ(header.read(input), database::error::none);
		// A vector of Pair gives the memory Pair's alignment. body is a byte view of it, so
		// storage must not be resized while body is in use.
		std::vector<database::Pair> storage(header.address_count);
		const std::span<std::uint8_t> body(reinterpret_cast<std::uint8_t*>(storage.data()), static_cast<std::size_t>(database::table_body_size(header.address_count)));
		database::table_view view;
		ASSERT_EQ(database::build_table(input, header, body, view).code, database::error::none);
		EXPECT_EQ(!view.index.empty(), c.indexed);
		for (std::size_t i = 0; i < c.pairs.size(); ++i) {
			const auto& pair = c.pairs[i];
			// The expected offset is that of the first pair in file order with this id, not of the
			// pair at i: for { 5, 0x51 } it is 0x50.
			const auto first = std::find_if(c.pairs.begin(), c.pairs.end(), [&](const auto& p) { return p.id == pair.id; });
			std::uint64_t offset = 0;
			ASSERT_TRUE(view.find(pair.id, offset)) << pair.id;
			EXPECT_EQ(offset, first->offset) << "id " << pair.id;
		}
	}
}

TEST(AddressLibraryRealFile, DecodesToTheGameIdentifiers)
{
	QLK_PUBLISHED_FILE(path);
	// Binary mode keeps the bytes as they are; text mode on Windows would turn CR LF into LF and
	// stop at a 0x1A byte.
	std::ifstream file(path, std::ios::binary);
	const Bytes bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
	const auto d = decode(bytes);
	ASSERT_EQ(d.headerError, database::error::none);
	EXPECT_EQ(d.header.format, 2u);
	EXPECT_EQ(d.header.version, REL::Version(1, 7, 36, 0));
	EXPECT_EQ(d.header.name_view(), "Starfield.exe");
	EXPECT_EQ(d.header.pointer_size, 8u);
	EXPECT_EQ(d.header.address_count, 838945u);
	ASSERT_EQ(d.result.code, database::error::none);
	// The lookups below run without make_sorted, so this order is their precondition. Distinct ids
	// from 1 to 1047856 in 838945 rows also mean that 208911 ids in that range are absent.
	EXPECT_TRUE(d.result.strictly_ascending);
	EXPECT_EQ(d.table.front().id, 1u);
	EXPECT_EQ(d.table.front().offset, 0x1000u);
	EXPECT_EQ(d.table.back().id, 1047856u);
	for (const auto& [id, offset] : fixture::published_offsets) {
		const auto* entry = database::find(d.table, id);
		ASSERT_NE(entry, nullptr) << id;
		EXPECT_EQ(entry->offset, offset) << id;
	}

	// What the encoder writes from that table decodes to the same table.
	std::vector<addrlib::Pair> pairs;
	for (const auto& entry : d.table) {
		pairs.push_back({ entry.id, entry.offset });
	}
	// Tables are compared, not bytes, so the encoder may pick other entries than the published
	// file has.
	const auto again = decode(addrlib::encode(d.header.version, d.header.name_view(), 8, pairs));
	ASSERT_EQ(again.result.code, database::error::none);
	EXPECT_TRUE(std::equal(again.table.begin(), again.table.end(), d.table.begin(), d.table.end(),
		[](const auto& l, const auto& r) { return l.id == r.id && l.offset == r.offset; }));
}
