/*
 * Checks how section headers are sorted into ranges by kind, using images built in memory. Each
 * synthetic test passes a section list through MakeImage and Read, then compares base, address and
 * size for the kinds it cares about. The images hold headers only, so the resulting addresses are
 * compared as numbers and not read through. The last test looks at the running executable instead.
 */
#include <cstring>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <windows.h>

#include "REL/Module.h"

namespace
{
	using Kind = REL::Module::SectionKind;
	using Segments = std::array<REL::Module::SectionRange, static_cast<std::size_t>(Kind::total)>;

	struct Section
	{
		const char* name;  // up to 8 bytes, not necessarily terminated in the image
		std::uint32_t characteristics;
		std::uint32_t virtualAddress;
		std::uint32_t virtualSize;
	};

	// A minimal image header: DOS header pointing at NT headers whose optional
	// header is of an odd size, so the section table's position must be computed.
	std::vector<std::uint8_t> MakeImage(const std::vector<Section>& sections)
	{
		constexpr std::uint32_t ntOffset = 0x80;
		constexpr std::uint16_t optionalSize = 0xF0 + 8;
		// 24 bytes are the PE signature (4) and the file header (20), so the section table starts
		// at 0x80 + 24 + 0xF8 = 0x190.
		std::vector<std::uint8_t> image(ntOffset + 24 + optionalSize + sections.size() * sizeof(IMAGE_SECTION_HEADER) + 16);
		const std::int32_t lfanew = ntOffset;
		std::memcpy(image.data() + 0x3C, &lfanew, 4);
		const auto count = static_cast<std::uint16_t>(sections.size());
		// Offset 6 is the section count and offset 20 the optional header's size, both counted
		// from the signature; the size is what locates the table.
		std::memcpy(image.data() + ntOffset + 6, &count, 2);
		std::memcpy(image.data() + ntOffset + 20, &optionalSize, 2);
		auto* table = image.data() + ntOffset + 24 + optionalSize;
		for (std::size_t i = 0; i < sections.size(); ++i) {
			IMAGE_SECTION_HEADER header{};
			// A name of eight characters, such as .textbss, fills the field with no terminator; a
			// shorter one keeps the zeros from the initializer.
			std::memcpy(header.Name, sections[i].name, std::min<std::size_t>(std::strlen(sections[i].name), 8));
			header.Characteristics = sections[i].characteristics;
			header.VirtualAddress = sections[i].virtualAddress;
			header.Misc.VirtualSize = sections[i].virtualSize;
			std::memcpy(table + i * sizeof header, &header, sizeof header);
		}
		return image;
	}

	// Starts from zeroed ranges, so a kind that no section matches can be checked as zero. The
	// result holds addresses inside the image's buffer but does not keep that buffer alive.
	Segments Read(const std::vector<std::uint8_t>& image)
	{
		Segments segments{};
		REL::detail::fill_segments(reinterpret_cast<std::uint64_t>(image.data()), segments);
		return segments;
	}

	constexpr std::uint32_t kExecute = IMAGE_SCN_MEM_EXECUTE;
	constexpr std::uint32_t kWrite = IMAGE_SCN_MEM_WRITE;
}

TEST(Module, SectionsFillTheirKindsFromTheHeaderTable)
{
	const auto image = MakeImage({
		{ ".text", kExecute, 0x1000, 0x500 },
		{ ".rdata", 0, 0x2000, 0x600 },
		{ ".data", kWrite, 0x3000, 0x700 },
		{ ".pdata", 0, 0x4000, 0x80 },
		{ ".reloc", 0, 0x5000, 0x90 },
		{ ".tls", 0, 0x6000, 0x10 },
	});
	const auto base = reinterpret_cast<std::uint64_t>(image.data());
	const auto segments = Read(image);

	struct Expected
	{
		Kind kind;
		std::uint64_t virtualAddress;
		std::uint64_t size;
	};
	const Expected expected[] = {
		{ Kind::text_exec, 0x1000, 0x500 },
		{ Kind::idata, 0, 0 },
		{ Kind::rdata, 0x2000, 0x600 },
		{ Kind::data, 0x3000, 0x700 },
		{ Kind::pdata, 0x4000, 0x80 },
		{ Kind::tls, 0x6000, 0x10 },
		{ Kind::text_write, 0, 0 },
		{ Kind::gfids, 0, 0 },
	};
	for (const auto& e : expected) {
		SCOPED_TRACE(fmt::format("kind {}", static_cast<int>(e.kind)));
		const auto& range = segments[static_cast<std::size_t>(e.kind)];
		// Size 0 marks a kind without a section here; its base and address must then be zero too,
		// not the image's base.
		if (e.size == 0) {
			EXPECT_EQ(range.image_base, 0u);
			EXPECT_EQ(range.address, 0u);
			EXPECT_EQ(range.size, 0u);
		} else {
			EXPECT_EQ(range.image_base, base);
			EXPECT_EQ(range.address, base + e.virtualAddress);
			EXPECT_EQ(range.size, e.size);
		}
	}
}

TEST(Module, FirstMatchingKindWinsAndPrefixNamesMatch)
{
	const auto segments = Read(MakeImage({
		{ ".textbss", kExecute, 0x1000, 0x10 },        // prefix of its name is .text
		{ ".text", kExecute | kWrite, 0x2000, 0x20 },  // execute and write: text_exec only
		{ ".text", kWrite, 0x3000, 0x30 },             // write alone: text_write
		{ ".datax", 0, 0x4000, 0x40 },
		{ ".data", 0, 0x5000, 0x50 },                  // a later match replaces an earlier
	}));
	// The image was a temporary, so its base is taken from the ranges. This needs the kind at
	// index 0 to be one that these sections fill.
	const auto base = segments[0].image_base;
	EXPECT_EQ(segments[static_cast<std::size_t>(Kind::text_exec)].address, base + 0x2000);
	EXPECT_EQ(segments[static_cast<std::size_t>(Kind::text_write)].address, base + 0x3000);
	EXPECT_EQ(segments[static_cast<std::size_t>(Kind::data)].address, base + 0x5000);
}

TEST(Module, OnlyTheFirstEightSectionsAreExamined)
{
	const auto segments = Read(MakeImage({
		{ ".a", 0, 0x1000, 1 },
		{ ".b", 0, 0x2000, 1 },
		{ ".c", 0, 0x3000, 1 },
		{ ".d", 0, 0x4000, 1 },
		{ ".e", 0, 0x5000, 1 },
		{ ".f", 0, 0x6000, 1 },
		{ ".g", 0, 0x7000, 1 },
		{ ".rdata", 0, 0x8000, 8 },
		{ ".data", 0, 0x9000, 9 },
		{ ".tls", 0, 0xA000, 10 },
	}));
	// Each of these sizes equals the section's position: .rdata is eighth and is found, while
	// .data and .tls, ninth and tenth, stay at zero.
	EXPECT_EQ(segments[static_cast<std::size_t>(Kind::rdata)].size, 8u);
	EXPECT_EQ(segments[static_cast<std::size_t>(Kind::data)].size, 0u);
	EXPECT_EQ(segments[static_cast<std::size_t>(Kind::tls)].size, 0u);
}

TEST(Module, ProcessImageIsDescribedOnceWhateverTheLowBits)
{
	const auto& image = REL::Module::process_image();
	const auto base = reinterpret_cast<std::uint64_t>(::GetModuleHandleW(nullptr));
	EXPECT_EQ(image.base(), base);
	EXPECT_EQ(image.version(), REL::Version(1, 7, 36, 0));  // this test program's own resource
	EXPECT_NE(image.segment(Kind::text_exec).size, 0u);
	// A module's load address has its low bits clear, so adding 0 to 3 changes only those bits.
	// Comparing addresses proves that the same object comes back, not an equal copy.
	for (std::uint64_t low = 0; low < 4; ++low) {
		EXPECT_EQ(&REL::Module::by_base(base + low), &image);
	}
	EXPECT_EQ(&REL::Module::process_image(), &image);
	EXPECT_TRUE(image.file_name().ends_with(L"qlk-unit-tests.exe"));
	EXPECT_TRUE(REL::process_image_path().ends_with(L"qlk-unit-tests.exe"));
}
