#pragma once

// A shared offset table that someone else holds under the plugin's name: made by
// a test with the rows, the record and the access it chooses, so that a load or a
// game meets it as it would meet another process's table. Its bytes are kept to
// show afterwards that nobody wrote to it.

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

		/// \brief Fills the table as its creator leaves it: the record, the rows, the mark.
		void Fill(const REL::database::table_source& source, std::span<const REL::database::Entry> rows,
			std::uint64_t mark = REL::database::finished_mark)
		{
			auto* header = static_cast<REL::database::table_header*>(_view.get());
			header->source = source;
			std::memcpy(reinterpret_cast<REL::database::Entry*>(header + 1), rows.data(), rows.size_bytes());
			header->state.store(mark);
		}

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
