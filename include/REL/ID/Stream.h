#pragma once

#include <ios>
#include <optional>
#include <source_location>
#include <string_view>

#include "REL/ID/Format.h"
#include "SFSE/WindowsHandles.h"

namespace REL::database
{
	/// The address library file, open for reading. The file is mapped whole and read
	/// through a bounded cursor: decoding walks memory, never a buffered stream, and
	/// attaching to an existing table touches only the header's page.
	class istream_t
	{
	public:
		/// \brief Opens the file for reading without a sharing restriction; see
		/// open_failure() for a file that cannot be opened. Throws std::system_error
		/// when the open file cannot be mapped, which callers treat as a file they
		/// cannot read.
		istream_t(std::wstring_view fileName, int mode)
		{
			if (!open(fileName, static_cast<std::ios_base::openmode>(mode))) {
				// Defined here so that the report, which the loader makes once its
				// helper is stopped, names the opening of the stream as its place.
				_openFailure = std::source_location::current();
			}
		}

		/// \brief Where the file was found that cannot be opened, for its report
		/// ("failed to open address library file", fatal); empty when it is open.
		[[nodiscard]] const std::optional<std::source_location>& open_failure() const noexcept { return _openFailure; }

		istream_t(const istream_t&) = delete;
		istream_t& operator=(const istream_t&) = delete;

		/// \brief The cursor over the file's bytes, at the start until something reads.
		[[nodiscard]] reader& input() noexcept { return _input; }

		/// \brief Releases the file; the cursor is left empty.
		void close() noexcept;

	private:
		// false when the file cannot be opened; throws when it opens but cannot be mapped.
		[[nodiscard]] bool open(std::wstring_view fileName, std::ios_base::openmode mode);

		SFSE::unique_file_handle _file;
		SFSE::unique_handle _mapping;
		SFSE::unique_view _view;
		reader _input;
		std::optional<std::source_location> _openFailure;
	};
}
