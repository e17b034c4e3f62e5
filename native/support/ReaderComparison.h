#pragma once

// Runs the plugin's reader over a whole file and compares every field and entry
// with the reference reading. Used by the fuzzers (which abort on a difference)
// and by the unit tests (which print it).

#include <algorithm>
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
		case error::id_too_large:
		case error::offset_too_large: break;  // the table's limits, not the file's: see CompareTable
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

	/// \brief The reference reading of the whole bytes, which hold at most one entry
	/// per byte: a larger count is not read.
	[[nodiscard]] inline ReferenceFile ReadWithReference(std::span<const std::uint8_t> bytes)
	{
		return ReferenceDecode(bytes, bytes.size());
	}

	/// \brief Empty when the plugin's reading of the bytes agrees with the
	/// reference reading of them; else what differs first.
	[[nodiscard]] inline std::string CompareReadings(std::span<const std::uint8_t> bytes, const PluginReading& plugin,
		const ReferenceFile& reference)
	{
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

	/// \brief Empty when the offset table the plugin builds from the bytes holds
	/// what the reference reading of them holds, in the form the ids call for, or
	/// refuses the first entry whose id or offset it cannot hold, with that value;
	/// else what differs first. Files the reference refuses are not looked at.
	[[nodiscard]] inline std::string CompareTable(std::span<const std::uint8_t> bytes, const ReferenceFile& reference)
	{
		using namespace REL::database;
		if (reference.error != ReferenceError::none || reference.address_count == 0) {
			return {};
		}
		reader input(bytes);
		header_t header;
		if (header.read(input) != error::none) {
			return "header refused";
		}
		// A count the bytes cannot hold is refused before any table is made.
		if (!entries_may_fit(header, input.remaining())) {
			return {};
		}
		std::vector<Pair> storage(header.address_count);  // Pair-aligned, zeroed
		const std::span<std::uint8_t> body(reinterpret_cast<std::uint8_t*>(storage.data()), static_cast<std::size_t>(table_body_size(header.address_count)));
		table_view view;
		const auto built = build_table(input, header, body, view);

		// The index takes entries until one has an id past its slots or an offset too
		// large; an offset too large is refused there, an id past the slots sends the
		// whole file to the pairs, which refuse the first id or offset too large.
		const auto& entries = reference.entries;
		const auto firstWhere = [&](auto&& unfit) {
			return static_cast<std::size_t>(std::find_if(entries.begin(), entries.end(), unfit) - entries.begin());
		};
		const std::size_t stop = firstWhere([&](const ReferenceEntry& e) { return e.id >= index_capacity(header.address_count) || e.offset > max_table_offset; });
		const bool indexable = stop == entries.size();
		std::size_t refusedAt = entries.size();
		error wanted = error::none;
		std::uint64_t value = 0;
		if (!indexable && entries[stop].offset > max_table_offset) {
			refusedAt = stop;
			wanted = error::offset_too_large;
			value = entries[stop].offset;
		} else if (!indexable) {
			refusedAt = firstWhere([](const ReferenceEntry& e) { return e.id > max_table_id || e.offset > max_table_offset; });
			if (refusedAt != entries.size()) {
				const bool idUnfit = entries[refusedAt].id > max_table_id;
				wanted = idUnfit ? error::id_too_large : error::offset_too_large;
				value = idUnfit ? entries[refusedAt].id : entries[refusedAt].offset;
			}
		}
		if (wanted != error::none) {
			if (built.code != wanted || built.decoded != refusedAt || built.refused != value) {
				return fmt::format("entry {} should be refused as {} with {:#x}; the table ended with {} at {} with {:#x}", refusedAt,
					static_cast<int>(wanted), value, static_cast<int>(built.code), built.decoded, built.refused);
			}
			return {};
		}
		if (built.code != error::none) {
			return fmt::format("table refused with {} at entry {}", static_cast<int>(built.code), built.decoded);
		}
		if (view.index.empty() == indexable) {
			return indexable ? "ids fit the index, the table is pairs" : "ids do not fit the index, the table is one";
		}
		// A repeated id keeps the offset it has first in the file, in either form.
		std::vector<std::pair<std::uint64_t, std::uint64_t>> byId;
		byId.reserve(entries.size());
		for (const auto& entry : entries) {
			byId.emplace_back(entry.id, entry.offset);
		}
		const auto idLess = [](const auto& left, const auto& right) { return left.first < right.first; };
		std::stable_sort(byId.begin(), byId.end(), idLess);
		const auto offsetsOf = [&](std::uint64_t id) {
			return std::equal_range(byId.begin(), byId.end(), std::pair{ id, std::uint64_t{ 0 } }, idLess);
		};
		for (const auto& entry : entries) {
			std::uint64_t offset = 0;
			if (!view.find(entry.id, offset)) {
				return fmt::format("id {:#x} not found", entry.id);
			}
			const auto [first, last] = offsetsOf(entry.id);
			if (offset != first->second) {
				return fmt::format("id {:#x} gives {:#x}, its first offset in the file is {:#x}", entry.id, offset, first->second);
			}
			// Just past an id, the table must not answer with a neighbour.
			const std::uint64_t next = entry.id + 1;
			const auto [nextFirst, nextLast] = offsetsOf(next);
			if (nextFirst == nextLast && view.find(next, offset)) {
				return fmt::format("id {:#x}, which the file lacks, found", next);
			}
		}
		return {};
	}

	/// \brief What the plugin's reading of the entries and the offset table it builds
	/// each differ in first from the reference reading, which is decoded once for both.
	struct ReferenceDifferences
	{
		std::string reading;
		std::string table;
	};

	[[nodiscard]] inline ReferenceDifferences CompareWithReference(std::span<const std::uint8_t> bytes)
	{
		const ReferenceFile reference = ReadWithReference(bytes);
		return { CompareReadings(bytes, ReadWithPlugin(bytes), reference), CompareTable(bytes, reference) };
	}
}
