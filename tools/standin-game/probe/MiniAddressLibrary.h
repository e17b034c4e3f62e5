/*
 * Decodes a whole library file from memory into a header and a list of entries, then answers
 * lookups by scanning that list. Decode moves one cursor forward through the bytes, and each
 * entry's id and offset are worked out from those of the entry before, so entries cannot be read
 * out of order or skipped. Input that ends early yields nullopt rather than a partial library,
 * while bytes after the last counted entry are ignored.
 */
#pragma once

// A second, deliberately plain reader of format-2 address library files, kept
// apart from the plugin's: the stand-in's tests and its probe plugin check the
// stand-in's file with it, so that the file is not only judged by the code
// under test.

#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

namespace standin::mini
{
	struct Entry
	{
		std::uint64_t id;
		std::uint64_t offset;
		std::uint8_t type;  // the entry's type byte
	};

	struct Library
	{
		std::uint32_t format = 0;
		std::uint32_t version[4]{};
		std::string name;
		std::uint32_t pointerSize = 0;
		std::vector<Entry> entries;  // in file order

		// With duplicate ids the first in file order wins.
		[[nodiscard]] std::optional<std::uint64_t> find(std::uint64_t id) const
		{
			for (const auto& entry : entries) {
				if (entry.id == id) {
					return entry.offset;
				}
			}
			return std::nullopt;
		}
	};

	[[nodiscard]] inline std::optional<Library> Decode(const std::vector<std::uint8_t>& bytes)
	{
		std::size_t at = 0;
		// Reads little-endian, so the bytes 24 01 give 0x124. The cursor moves only on success,
		// and a count of 0 succeeds with value 0.
		auto take = [&](std::size_t count, std::uint64_t& value) {
			if (bytes.size() - at < count || at > bytes.size()) {
				return false;
			}
			value = 0;
			for (std::size_t i = 0; i < count; ++i) {
				value |= static_cast<std::uint64_t>(bytes[at + i]) << (8 * i);
			}
			at += count;
			return true;
		};
		Library library;
		std::uint64_t value = 0;
		if (!take(4, value)) return std::nullopt;
		library.format = static_cast<std::uint32_t>(value);
		for (auto& part : library.version) {
			if (!take(4, value)) return std::nullopt;
			part = static_cast<std::uint32_t>(value);
		}
		if (!take(4, value) || bytes.size() - at < value) return std::nullopt;
		library.name.assign(reinterpret_cast<const char*>(bytes.data() + at), static_cast<std::size_t>(value));
		at += static_cast<std::size_t>(value);
		if (!take(4, value)) return std::nullopt;
		library.pointerSize = static_cast<std::uint32_t>(value);
		std::uint64_t count = 0;
		if (!take(4, count)) return std::nullopt;

		static constexpr std::size_t kOperandBytes[8] = { 8, 0, 1, 1, 2, 2, 2, 4 };
		// Codes 0, 6 and 7 take the operand as the new value; the others step from previous, which
		// is passed by value so that result may be the same variable.
		auto apply = [&](std::uint8_t code, std::uint64_t previous, std::uint64_t& result) {
			std::uint64_t operand = 0;
			if (!take(kOperandBytes[code], operand)) return false;
			switch (code) {
			case 1: result = previous + 1; break;
			case 2: case 4: result = previous + operand; break;
			case 3: case 5: result = previous - operand; break;
			default: result = operand; break;
			}
			return true;
		};
		std::uint64_t id = 0;
		std::uint64_t offset = 0;
		for (std::uint64_t i = 0; i < count; ++i) {
			std::uint64_t type = 0;
			if (!take(1, type)) return std::nullopt;
			const auto idCode = static_cast<std::uint8_t>(type & 0x0F);
			const auto offsetCode = static_cast<std::uint8_t>((type >> 4) & 0x07);
			const bool scaled = (type & 0x80) != 0;
			if (idCode >= 8 || (scaled && library.pointerSize == 0)) return std::nullopt;
			if (!apply(idCode, id, id)) return std::nullopt;
			// A scaled entry steps in pointer-size units: from offset 0x100 with size 8, previous
			// is 0x20, adding 3 gives 0x23, and multiplying back gives 0x118.
			const std::uint64_t previous = scaled ? offset / library.pointerSize : offset;
			if (!apply(offsetCode, previous, offset)) return std::nullopt;
			if (scaled) offset *= library.pointerSize;
			library.entries.push_back({ id, offset, static_cast<std::uint8_t>(type) });
		}
		return library;
	}
}
