#pragma once

// A shared offset table that someone else holds under the plugin's name: made by
// a test with the rows, the record and the access it chooses, so that a load or a
// game meets it as it would meet another process's table. Its bytes are kept to
// show afterwards that nobody wrote to it.

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <span>
#include <string>
#include <vector>

#include <windows.h>
#include <sddl.h>

#include "REL/ID/Format.h"
#include "REL/ID/SharedTable.h"
#include "SFSE/WindowsHandles.h"

namespace planted
{
	/// \brief The record a table built from this address library file carries.
	[[nodiscard]] inline REL::database::table_source SourceOf(std::span<const std::uint8_t> file)
	{
		REL::database::reader input(file);
		REL::database::header_t header;
		static_cast<void>(header.read(input));
		return REL::database::source_of(header, file.first(input.position()));
	}

	class Table
	{
	public:
		/// \brief A mapping of size bytes under the name. With a security descriptor (in
		/// SDDL), other openers get only what it grants; this one keeps full access.
		Table(const std::wstring& name, std::uint64_t size, const wchar_t* sddl = nullptr) :
			_size(size)
		{
			PSECURITY_DESCRIPTOR descriptor = nullptr;
			if (sddl && !::ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl, SDDL_REVISION_1, &descriptor, nullptr)) {
				return;
			}
			SECURITY_ATTRIBUTES attributes{ sizeof(attributes), descriptor, FALSE };
			_mapping.reset(::CreateFileMappingW(INVALID_HANDLE_VALUE, descriptor ? &attributes : nullptr, PAGE_READWRITE,
				static_cast<DWORD>(size >> 32), static_cast<DWORD>(size), name.c_str()));
			_madeHere = _mapping && ::GetLastError() != ERROR_ALREADY_EXISTS;
			::LocalFree(descriptor);
			if (_mapping) {
				_view.reset(::MapViewOfFile(_mapping.get(), FILE_MAP_READ | FILE_MAP_WRITE, 0, 0, static_cast<SIZE_T>(size)));
			}
		}

		/// \brief True when this made a fresh mapping of that name and can write it.
		[[nodiscard]] bool made() const noexcept { return _madeHere && _view; }

		/// \brief Fills the table as its creator leaves it: the record, the rows (a
		/// direct index when the source's count leaves room for their ids, else pairs in
		/// the order given), the mark. What lies past the mapping's end is left out.
		void Fill(const REL::database::table_source& source, std::span<const REL::database::Entry> rows,
			std::uint64_t mark = REL::database::finished_mark, bool asPairs = false)
		{
			auto* header = static_cast<REL::database::table_header*>(_view.get());
			header->source = source;
			auto* body = reinterpret_cast<std::uint8_t*>(header + 1);
			const std::uint64_t room = _size - sizeof(*header);
			std::uint64_t largest = 0;
			for (const auto& row : rows) {
				largest = std::max(largest, row.id);
			}
			if (!asPairs && !rows.empty() && largest < REL::database::index_capacity(source.address_count)) {
				for (const auto& row : rows) {
					if ((row.id + 1) * 4 <= room) {
						const auto slot = static_cast<std::uint32_t>(row.offset + 1);
						std::memcpy(body + 4 * row.id, &slot, 4);
					}
				}
				header->index_slots = static_cast<std::uint32_t>(largest + 1);
			} else {
				for (std::size_t i = 0; i < rows.size() && (i + 1) * 8 <= room; ++i) {
					const REL::database::Pair pair{ static_cast<std::uint32_t>(rows[i].id), static_cast<std::uint32_t>(rows[i].offset) };
					std::memcpy(body + 8 * i, &pair, 8);
				}
				header->index_slots = 0;
			}
			header->state.store(mark);
		}

		/// \brief Makes the header claim another number of index slots.
		void ClaimSlots(std::uint32_t slots) { static_cast<REL::database::table_header*>(_view.get())->index_slots = slots; }

		/// \brief Writes raw bytes from the start, for a table in a layout of another build.
		void Write(std::span<const std::uint8_t> bytes) { std::memcpy(_view.get(), bytes.data(), bytes.size()); }

		/// \brief Every byte of the table as it is now.
		[[nodiscard]] std::vector<std::uint8_t> Bytes() const
		{
			const auto* start = static_cast<const std::uint8_t*>(_view.get());
			return { start, start + _size };
		}

	private:
		std::uint64_t _size;
		SFSE::unique_handle _mapping;
		SFSE::unique_view _view;
		bool _madeHere{ false };
	};
}
