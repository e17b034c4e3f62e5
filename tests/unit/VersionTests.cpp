/*
 * Checks the conversions of REL::Version: to and from the packed 32-bit number, to text, and from
 * product version text. The tables pair each input with its expected version, and SCOPED_TRACE
 * names the case that failed.
 */
#include <stdexcept>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "REL/Module.h"
#include "REL/Version.h"

TEST(Version, UnpacksTheHostsBitFields)
{
	struct Case
	{
		std::uint32_t packed;
		REL::Version expected;
	};
	// Fields of 8, 8, 12 and 4 bits from the top: 0x01070240 splits into 0x01, 0x07, 0x024 and
	// 0x0, giving 1.7.36.0.
	const Case cases[] = {
		{ 0x00020000, { 0, 2, 0, 0 } },
		{ 0xFFFFFFFF, { 255, 255, 4095, 15 } },
		{ 0x01070240, { 1, 7, 36, 0 } },
		{ 0x0000FFF0, { 0, 0, 4095, 0 } },
	};
	for (const auto& c : cases) {
		SCOPED_TRACE(fmt::format("packed {:#x}", c.packed));
		EXPECT_EQ(REL::Version::from_packed(c.packed), c.expected);
		EXPECT_EQ(c.expected.pack(), c.packed);
	}
}

TEST(Version, TextJoinsAllFourPartsAndFormatsWithStringOptions)
{
	const REL::Version version(1, 7, 36, 0);
	EXPECT_EQ(version.text("."), "1.7.36.0");
	EXPECT_EQ(version.text("-"), "1-7-36-0");
	EXPECT_EQ(fmt::format("v{}", REL::Version(0, 2, 0, 0)), "v0.2.0.0");
	EXPECT_EQ(fmt::format("[{:>10}]", version), "[  1.7.36.0]");
	EXPECT_EQ(fmt::format("[{:.4}]", version), "[1.7.]");
	EXPECT_NE(version, REL::Version(1, 7, 36, 1));
}

TEST(Version, ProductVersionTextParsesPieceByPiece)
{
	struct Case
	{
		const wchar_t* text;
		REL::Version expected;
	};
	// Missing parts become 0 and a fifth is ignored. 70000 keeps its low 16 bits, 70000 - 65536 =
	// 4464.
	const Case cases[] = {
		{ L"1.7.36.0", { 1, 7, 36, 0 } },
		{ L"1.7.36", { 1, 7, 36, 0 } },
		{ L"1.2.3.4.5", { 1, 2, 3, 4 } },
		{ L"70000.1.0.0", { 4464, 1, 0, 0 } },
		{ L" 1.+2.3b.4", { 1, 2, 3, 4 } },
		{ L"", { 0, 0, 0, 0 } },
	};
	for (const auto& c : cases) {
		SCOPED_TRACE(fmt::format("text {}", std::string(c.text, c.text + std::wcslen(c.text))));
		EXPECT_EQ(REL::parse_product_version(c.text), c.expected);
	}
}

TEST(Version, ProductVersionPieceThatIsNoNumberThrows)
{
	EXPECT_THROW(static_cast<void>(REL::parse_product_version(L"1..36.0")), std::invalid_argument);
	EXPECT_THROW(static_cast<void>(REL::parse_product_version(L"x.1.0.0")), std::invalid_argument);
	// Unlike 70000, which wraps, this piece does not fit 32 bits either and throws.
	EXPECT_THROW(static_cast<void>(REL::parse_product_version(L"1.99999999999.0.0")), std::out_of_range);
}
