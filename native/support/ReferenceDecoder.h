/*
 * Decodes an address library file into a ReferenceFile, the header first and then the entries.
 * ReferenceDecode takes all bytes through one ReferenceCursor, which only moves forward, so fields
 * must be taken in file order. An entry's type byte gives a code each for id and offset;
 * OperandLength says how many bytes the code takes, and Apply makes the next value from them and
 * the previous one. The first failure ends the decoding and leaves what was read before it in the
 * result.
 */
#pragma once

// The address library file read the slow and obvious way, one bounds-checked
// byte at a time, as the format describes it. The plugin's reader takes short
// cuts for speed (whole 8-byte loads, a shift for the pointer size); the tests
// and fuzzers hold it to this one.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace native
{
	enum class ReferenceError
	{
		none,
		truncated,
		unsupported_format,
		unhandled_type,
		zero_pointer_size,
	};

	struct ReferenceEntry
	{
		std::uint64_t id;
		std::uint64_t offset;
		bool operator==(const ReferenceEntry&) const = default;
	};

	struct ReferenceFile
	{
		ReferenceError error{ ReferenceError::none };
		std::uint32_t format{ 0 };
		std::uint32_t version[4]{};
		std::string name;
		std::uint32_t pointer_size{ 0 };
		std::uint32_t address_count{ 0 };
		// Stays true when an entry fails later, which tells a refused header from refused entries.
		bool header_complete{ false };
		std::vector<ReferenceEntry> entries;  ///< those decoded before any error
		std::size_t end{ 0 };                 ///< bytes consumed
	};

	class ReferenceCursor
	{
	public:
		explicit ReferenceCursor(std::span<const std::uint8_t> bytes) : _bytes(bytes) {}

		// Little-endian: bytes 34 12 give 0x1234. A length of 0 succeeds with 0, as code 1 needs;
		// above 8 the shift would be undefined. Bytes taken before the input runs out stay
		// consumed.
		std::optional<std::uint64_t> Take(std::size_t length)
		{
			std::uint64_t value = 0;
			for (std::size_t i = 0; i < length; ++i) {
				if (_at >= _bytes.size()) {
					return std::nullopt;
				}
				value |= std::uint64_t{ _bytes[_at++] } << (8 * i);
			}
			return value;
		}

		[[nodiscard]] std::size_t Position() const { return _at; }

	private:
		std::span<const std::uint8_t> _bytes;
		std::size_t _at{ 0 };
	};

	/// \brief Operand bytes for a code, and the value it gives from the previous one.
	inline std::size_t OperandLength(unsigned code)
	{
		// The index is unchecked: code must be 0 to 7.
		static constexpr std::size_t lengths[8] = { 8, 0, 1, 1, 2, 2, 2, 4 };
		return lengths[code];
	}

	// Unsigned arithmetic wraps: code 3 with operand 1 after 0 gives 0xFFFFFFFFFFFFFFFF.
	inline std::uint64_t Apply(unsigned code, std::uint64_t previous, std::uint64_t operand)
	{
		switch (code) {
		case 0: return operand;
		case 1: return previous + 1;
		case 2: return previous + operand;
		case 3: return previous - operand;
		case 4: return previous + operand;
		case 5: return previous - operand;
		case 6: return operand;
		default: return operand;
		}
	}

	/// \brief Reads the header and, when maxEntries allows the count, every entry.
	inline ReferenceFile ReferenceDecode(std::span<const std::uint8_t> bytes, std::size_t maxEntries = SIZE_MAX)
	{
		ReferenceFile file;
		ReferenceCursor in(bytes);
		const auto fail = [&](ReferenceError error) {
			file.error = error;
			file.end = in.Position();
			return file;
		};

		auto value = in.Take(4);
		if (!value) {
			return fail(ReferenceError::truncated);
		}
		file.format = static_cast<std::uint32_t>(*value);
		if (file.format != 2) {
			return fail(ReferenceError::unsupported_format);
		}
		for (auto& part : file.version) {
			if (!(value = in.Take(4))) {
				return fail(ReferenceError::truncated);
			}
			part = static_cast<std::uint32_t>(*value);
		}
		if (!(value = in.Take(4))) {
			return fail(ReferenceError::truncated);
		}
		const auto nameLength = static_cast<std::uint32_t>(*value);
		// Bytes past the 19 kept are still taken, or the pointer size would be read from inside
		// the name.
		for (std::uint32_t i = 0; i < nameLength; ++i) {
			if (!(value = in.Take(1))) {
				return fail(ReferenceError::truncated);
			}
			if (file.name.size() < 19) {
				file.name.push_back(static_cast<char>(*value));
			}
		}
		if (!(value = in.Take(4))) {
			return fail(ReferenceError::truncated);
		}
		file.pointer_size = static_cast<std::uint32_t>(*value);
		if (!(value = in.Take(4))) {
			return fail(ReferenceError::truncated);
		}
		file.address_count = static_cast<std::uint32_t>(*value);
		file.header_complete = true;
		// Not an error: the error stays none with no entries, so callers must check the count.
		if (file.address_count > maxEntries) {
			file.end = in.Position();
			return file;
		}

		std::uint64_t id = 0;
		std::uint64_t offset = 0;
		for (std::uint32_t i = 0; i < file.address_count; ++i) {
			if (!(value = in.Take(1))) {
				return fail(ReferenceError::truncated);
			}
			const auto type = static_cast<unsigned>(*value);
			if ((type & 0x0F) >= 8) {
				return fail(ReferenceError::unhandled_type);
			}
			const unsigned idCode = type & 0x0F;
			const unsigned offsetCode = (type >> 4) & 0x07;
			// Type 0x91 is code 1 for both values, with the offset scaled.
			const bool scaled = (type & 0x80) != 0;
			if (!(value = in.Take(OperandLength(idCode)))) {
				return fail(ReferenceError::truncated);
			}
			id = Apply(idCode, id, *value);
			// Checked between the two operands, so a zero pointer size is reported even when the
			// offset's bytes are missing too.
			if (scaled && file.pointer_size == 0) {
				return fail(ReferenceError::zero_pointer_size);
			}
			if (!(value = in.Take(OperandLength(offsetCode)))) {
				return fail(ReferenceError::truncated);
			}
			if (scaled) {
				// The code works in whole pointers and drops any remainder: size 8, previous
				// 0x1004 and code 1 give 0x200 + 1, times 8, 0x1008.
				offset = Apply(offsetCode, offset / file.pointer_size, *value) * file.pointer_size;
			} else {
				offset = Apply(offsetCode, offset, *value);
			}
			file.entries.push_back({ id, offset });
		}
		file.end = in.Position();
		return file;
	}
}
