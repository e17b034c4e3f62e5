#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "REL/Version.h"

namespace REL
{
	/// \brief The path of the process image (the game executable) in UTF-16, or
	/// "[ProcessHost]" when Windows cannot give it.
	[[nodiscard]] std::wstring process_image_path();

	/// \brief The product version in a file's version resource (language 0x0409, code
	/// page 0x04B0), or nothing when the file has none. A piece that is not a number
	/// throws the conversion's std::invalid_argument or std::out_of_range.
	[[nodiscard]] std::optional<Version> read_product_version(std::wstring_view fileName);

	/// \brief The product version text of a file's version resource (language 0x0409,
	/// code page 0x04B0), or nothing when the file has none.
	[[nodiscard]] std::optional<std::wstring> read_product_version_text(std::wstring_view fileName);

	/// \brief Parses a product version text: up to four pieces split at ".", each read
	/// as a decimal int and kept in its low 16 bits. Throws as std::stoi does.
	[[nodiscard]] Version parse_product_version(std::wstring_view text);

	/// The description of a loaded executable image, built once and never changed.
	class Module
	{
	public:
		enum class SectionKind : std::size_t
		{
			text_exec,
			idata,
			rdata,
			data,
			pdata,
			tls,
			text_write,
			gfids,
			total
		};

		struct SectionRange
		{
			std::uint64_t image_base{ 0 };
			std::uint64_t address{ 0 };
			std::uint64_t size{ 0 };
		};

		/// \brief Builds the description of the image at base. A null base is fatal; an
		/// image whose path or product version cannot be read throws.
		explicit Module(std::uint64_t base);

		Module(const Module&) = delete;
		Module& operator=(const Module&) = delete;

		/// \brief The description of the process image, built on first request.
		[[nodiscard]] static const Module& process_image();

		/// \brief The description of the image at address (two low bits ignored).
		[[nodiscard]] static const Module& by_base(std::uint64_t address);

		[[nodiscard]] std::uint64_t base() const noexcept { return _base; }
		[[nodiscard]] const SectionRange& segment(SectionKind kind) const noexcept
		{
			return _segments[static_cast<std::size_t>(kind)];
		}
		[[nodiscard]] const Version& version() const noexcept { return _version; }
		[[nodiscard]] const std::wstring& file_name() const noexcept { return _fileName; }

	private:
		std::uint64_t _base{ 0 };
		std::array<SectionRange, static_cast<std::size_t>(SectionKind::total)> _segments{};
		Version _version{};
		std::wstring _fileName;
	};

	namespace detail
	{
		/// \brief Reads the section table of an in-memory image at base into the eight
		/// kinds: the first eight section headers only, first matching kind wins.
		void fill_segments(std::uint64_t base,
			std::array<Module::SectionRange, static_cast<std::size_t>(Module::SectionKind::total)>& segments) noexcept;
	}
}
