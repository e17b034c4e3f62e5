// The plugin's address library reader under AddressSanitizer: every case hands
// it a buffer of exactly the file's size, so a read one byte too far stops the
// test. Results are compared with the byte-at-a-time reference reading.

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "REL/ID/Format.h"
#include "support/ReaderComparison.h"
#include "support/RawAddressLibrary.h"
#include "support/ReferenceDecoder.h"

namespace
{
	using raw::Bytes;
	using raw::Entry;
	using raw::Header;
	using REL::database::error;

	// A copy on the heap of exactly the bytes given: nothing after them that a
	// stray read could land on unnoticed.
	struct Exact
	{
		explicit Exact(const Bytes& bytes, std::size_t length) :
			data(new std::uint8_t[length == 0 ? 1 : length]), size(length)
		{
			std::copy_n(bytes.begin(), length, data.get());
		}
		[[nodiscard]] std::span<const std::uint8_t> span() const { return { data.get(), size }; }
		std::unique_ptr<std::uint8_t[]> data;
		std::size_t size;
	};

	std::optional<Bytes> Published()
	{
		std::ifstream file(QLK_SHARED_DATA "/versionlib-1-7-36-0.bin", std::ios::binary);
		if (!file) {
			return std::nullopt;
		}
		return Bytes{ std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>() };
	}
}

TEST(AddressLibraryReader, EveryTypeByteDecodesAsTheFormatSays)
{
	// Each valid type byte after previous values chosen so that the relative codes
	// wrap in both directions and the scaled ones drop a remainder.
	const std::pair<std::uint64_t, std::uint64_t> previous[] = {
		{ 1000, 0x1000 }, { 0, 0 }, { ~std::uint64_t{ 0 }, 0xFFFF'FFFF'FFFF'FFF3 }, { 2, 0x1007 },
	};
	const std::uint64_t operands[] = { 0, 1, 0xFF, 0xFFFF, 0xFFFF'FFFF, 0x0123'4567'89AB'CDEF };
	for (const std::uint32_t pointerSize : { 8u, 1u, 3u, 12u, 0xFFFF'FFFFu }) {
		for (const auto& [id, offset] : previous) {
			for (const auto operand : operands) {
				for (unsigned type = 0; type < 256; ++type) {
					if (type & 0x08) {
						continue;
					}
					SCOPED_TRACE(fmt::format("pointer size {}, previous {:#x}/{:#x}, operand {:#x}, type {:#04x}", pointerSize, id, offset, operand, type));
					Bytes file = Header(pointerSize, 2);
					Entry(file, 0x00, id, offset);
					Entry(file, type, operand, operand);
					const auto alone = native::CompareWithReference(Exact(file, file.size()).span());
					EXPECT_EQ(alone.reading, "");
					EXPECT_EQ(alone.table, "");
					// The same entry with room after it takes the reader's fast path.
					file.resize(file.size() + 32, 0xEE);
					const auto followed = native::CompareWithReference(Exact(file, file.size()).span());
					EXPECT_EQ(followed.reading, "");
					EXPECT_EQ(followed.table, "");
				}
			}
		}
	}
}

TEST(AddressLibraryReader, WorkedExampleGivesId1005AtOffset0x1008)
{
	Bytes file = Header(8, 2);
	Entry(file, 0x00, 1000, 0x1000);
	file.insert(file.end(), { 0x92, 0x05 });
	const auto reading = native::ReadWithPlugin(Exact(file, file.size()).span());
	ASSERT_EQ(reading.unpacked.code, error::none);
	EXPECT_EQ(reading.table[1].id, 1005u);
	EXPECT_EQ(reading.table[1].offset, 0x1008u);
}

TEST(AddressLibraryReader, IdentifierCodes8To15AreRefusedWherever)
{
	// At the first entry, inside a long stream (fast path) and at the last entry
	// (checked path), for every type byte with bit 3 set.
	for (unsigned type = 0; type < 256; ++type) {
		if (!(type & 0x08)) {
			continue;
		}
		for (const std::size_t before : { std::size_t{ 0 }, std::size_t{ 1 }, std::size_t{ 40 } }) {
			for (const std::size_t after : { std::size_t{ 0 }, std::size_t{ 40 } }) {
				SCOPED_TRACE(fmt::format("type {:#04x}, {} entries before, {} after", type, before, after));
				Bytes file = Header(8, static_cast<std::uint32_t>(before + 1 + after));
				for (std::size_t i = 0; i < before; ++i) {
					Entry(file, 0x00, i, i * 8);
				}
				file.push_back(static_cast<std::uint8_t>(type));
				for (std::size_t i = 0; i < after; ++i) {
					Entry(file, 0x00, i, i * 8);
				}
				const auto reading = native::ReadWithPlugin(Exact(file, file.size()).span());
				EXPECT_EQ(reading.unpacked.code, error::unhandled_type);
				EXPECT_EQ(reading.unpacked.decoded, before);
			}
		}
	}
}

TEST(AddressLibraryReader, PointerSizeZeroRefusesScaledEntriesOnly)
{
	Bytes plain = Header(0, 2);
	Entry(plain, 0x00, 1, 0x10);
	Entry(plain, 0x12, 1, 4);
	auto reading = native::ReadWithPlugin(Exact(plain, plain.size()).span());
	EXPECT_EQ(reading.unpacked.code, error::none);
	EXPECT_EQ(reading.table[1].offset, 0x11u);

	for (const std::size_t padding : { std::size_t{ 0 }, std::size_t{ 32 } }) {
		for (const unsigned type : { 0x80u, 0x92u, 0xF7u, 0x81u }) {
			SCOPED_TRACE(fmt::format("type {:#04x}, {} bytes after", type, padding));
			Bytes scaled = Header(0, 2);
			Entry(scaled, 0x00, 1, 0x10);
			Entry(scaled, type, 1, 1);
			scaled.resize(scaled.size() + padding);
			reading = native::ReadWithPlugin(Exact(scaled, scaled.size()).span());
			EXPECT_EQ(reading.unpacked.code, error::zero_pointer_size);
			EXPECT_EQ(reading.unpacked.decoded, 1u);
		}
	}
}

TEST(AddressLibraryReader, FileCutAnywhereIsTruncatedWithoutReadingPastIt)
{
	// A small file with every entry length, cut at each byte.
	Bytes file = Header(8, 0, "a-name-longer-than-nineteen-bytes");
	std::uint32_t count = 0;
	for (unsigned type = 0; type < 256; type += 7) {
		if (!(type & 0x08)) {
			Entry(file, type, type * 977, type * 8);
			++count;
		}
	}
	const std::size_t countAt = 24 + 33 + 4;
	for (std::size_t i = 0; i < 4; ++i) {
		file[countAt + i] = static_cast<std::uint8_t>(count >> (8 * i));
	}
	const auto whole = native::ReferenceDecode(file);
	ASSERT_EQ(whole.error, native::ReferenceError::none);
	ASSERT_EQ(whole.end, file.size());

	for (std::size_t cut = 0; cut < file.size(); ++cut) {
		SCOPED_TRACE(fmt::format("cut at {} of {}", cut, file.size()));
		const Exact exact(file, cut);
		const auto differences = native::CompareWithReference(exact.span());
		EXPECT_EQ(differences.reading, "");
		EXPECT_EQ(differences.table, "");
		const auto reading = native::ReadWithPlugin(exact.span());
		if (reading.header_error != error::none) {
			EXPECT_EQ(reading.header_error, error::truncated);
			EXPECT_LT(cut, countAt + 4);
		} else if (reading.entries_read) {
			EXPECT_EQ(reading.unpacked.code, error::truncated);
		}
	}
}

TEST(AddressLibraryReader, HeaderFieldsAndRefusals)
{
	auto reading = native::ReadWithPlugin(Header(8, 0, "", 1));
	EXPECT_EQ(reading.header_error, error::unsupported_format);
	EXPECT_EQ(reading.header.format, 1u);

	const std::string longName(300, 'x');
	Bytes named = Header(8, 1, longName);
	Entry(named, 0x00, 885862, 0x40);
	reading = native::ReadWithPlugin(Exact(named, named.size()).span());
	ASSERT_EQ(reading.header_error, error::none);
	EXPECT_EQ(reading.header.name_view(), longName.substr(0, 19));
	EXPECT_EQ(reading.header.pointer_size, 8u);
	EXPECT_EQ(reading.table.at(0).id, 885862u);

	// A count no file could hold is refused before room is made for it.
	Bytes huge = Header(8, 0xFFFF'FFFF);
	Entry(huge, 0x00, 1, 1);
	reading = native::ReadWithPlugin(Exact(huge, huge.size()).span());
	EXPECT_EQ(reading.header_error, error::none);
	EXPECT_FALSE(reading.entries_read);
}

TEST(AddressLibraryReader, PublishedFileDecodesWholeAndCut)
{
	const auto published = Published();
	if (!published) {
		GTEST_SKIP() << "no published address library in " QLK_SHARED_DATA;
	}
	const Exact exact(*published, published->size());
	const auto differences = native::CompareWithReference(exact.span());
	EXPECT_EQ(differences.reading, "");
	EXPECT_EQ(differences.table, "");
	auto reading = native::ReadWithPlugin(exact.span());
	ASSERT_EQ(reading.unpacked.code, error::none);
	EXPECT_EQ(reading.header.version, REL::Version(1, 7, 36, 0));
	REL::database::make_sorted(reading.table, reading.unpacked);
	for (const std::uint64_t id : { 885862u, 57291u, 57293u, 57289u }) {
		EXPECT_NE(REL::database::find(reading.table, id), nullptr) << id;
	}

	// Cut inside the header, at each of the first entries and then at spread points.
	std::vector<std::size_t> cuts;
	for (std::size_t cut = 0; cut < 200; ++cut) {
		cuts.push_back(cut);
	}
	for (std::size_t cut = 200; cut < published->size(); cut += published->size() / 37 + 1) {
		cuts.push_back(cut);
	}
	cuts.push_back(published->size() - 1);
	for (const auto cut : cuts) {
		SCOPED_TRACE(fmt::format("cut at {}", cut));
		const auto cutDifferences = native::CompareWithReference(Exact(*published, cut).span());
		EXPECT_EQ(cutDifferences.reading, "");
		EXPECT_EQ(cutDifferences.table, "");
	}
}
