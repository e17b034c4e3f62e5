#pragma once

// Runs the plugin's reader over a whole file and compares every field and entry
// with the reference reading. Used by the fuzzers (which abort on a difference)
// and by the unit tests (which print it).

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "REL/ID/Format.h"
#include "support/ReferenceDecoder.h"

namespace native
{
	[[nodiscard]] inline ReferenceError Translate(REL::database::error error)
	{
		using REL::database::error;
		switch (error) {
		case error::none: return ReferenceError::none;
		case error::truncated: return ReferenceError::truncated;
		case error::unsupported_format: return ReferenceError::unsupported_format;
		case error::unhandled_type: return ReferenceError::unhandled_type;
		case error::zero_pointer_size: return ReferenceError::zero_pointer_size;
		}
		return static_cast<ReferenceError>(-1);
	}

	struct PluginReading
	{
		REL::database::header_t header;
		REL::database::error header_error{};
		bool entries_read{ false };
		REL::database::unpack_result unpacked;
		std::vector<REL::database::Entry> table;
		std::size_t end{ 0 };
	};

	/// \brief The plugin's reader from header to last entry. A count that the bytes
	/// cannot hold is refused before room is made, as the plugin does.
	[[nodiscard]] inline PluginReading ReadWithPlugin(std::span<const std::uint8_t> bytes)
	{
		PluginReading reading;
		REL::database::reader input(bytes);
		reading.header_error = reading.header.read(input);
		if (reading.header_error == REL::database::error::none &&
			REL::database::entries_may_fit(reading.header, input.remaining())) {
			reading.entries_read = true;
			reading.table.resize(reading.header.address_count);
			reading.unpacked = REL::database::unpack(input, reading.header, reading.table);
		}
		reading.end = input.position();
		return reading;
	}

	/// \brief Empty when the plugin's reading of the bytes agrees with the
	/// reference reading; else what differs first.
	[[nodiscard]] inline std::string CompareReadings(std::span<const std::uint8_t> bytes, const PluginReading& plugin)
	{
		const ReferenceFile reference = ReferenceDecode(bytes, bytes.size());
		const auto& header = plugin.header;

		if (plugin.end > bytes.size()) {
			return fmt::format("reader position {} past the end {}", plugin.end, bytes.size());
		}
		if (plugin.header_error != REL::database::error::none) {
			if (reference.header_complete || Translate(plugin.header_error) != reference.error) {
				return fmt::format("header refused with {}, reference {}", static_cast<int>(plugin.header_error),
					static_cast<int>(reference.error));
			}
			return {};
		}
		if (!reference.header_complete) {
			return fmt::format("header accepted, reference refused it with {}", static_cast<int>(reference.error));
		}
		if (header.format != reference.format || header.pointer_size != reference.pointer_size ||
			header.address_count != reference.address_count || header.name_view() != reference.name) {
			return "header fields differ";
		}
		for (std::size_t part = 0; part < 4; ++part) {
			if (header.version[part] != static_cast<std::uint16_t>(reference.version[part])) {
				return fmt::format("version part {} differs", part);
			}
		}
		if (!plugin.entries_read) {
			// Refused up front; the count must really be more than the bytes could hold.
			if (reference.error == ReferenceError::none && reference.address_count <= bytes.size()) {
				return "entries refused although they fit";
			}
			return {};
		}
		if (Translate(plugin.unpacked.code) != reference.error) {
			return fmt::format("entries ended with {}, reference {}", static_cast<int>(plugin.unpacked.code),
				static_cast<int>(reference.error));
		}
		if (plugin.unpacked.decoded != reference.entries.size()) {
			return fmt::format("{} entries decoded, reference {}", plugin.unpacked.decoded, reference.entries.size());
		}
		for (std::size_t i = 0; i < reference.entries.size(); ++i) {
			if (plugin.table[i].id != reference.entries[i].id || plugin.table[i].offset != reference.entries[i].offset) {
				return fmt::format("entry {} is {:#x}/{:#x}, reference {:#x}/{:#x}", i, plugin.table[i].id,
					plugin.table[i].offset, reference.entries[i].id, reference.entries[i].offset);
			}
		}
		if (reference.error == ReferenceError::none && plugin.end != reference.end) {
			return fmt::format("reader stopped at {}, reference at {}", plugin.end, reference.end);
		}
		return {};
	}

	[[nodiscard]] inline std::string CompareReadings(std::span<const std::uint8_t> bytes)
	{
		return CompareReadings(bytes, ReadWithPlugin(bytes));
	}
}
