#include "REL/Module.h"

#include <cstring>
#include <map>
#include <stdexcept>

#include <fmt/format.h>

#include <windows.h>

#include "SFSE/ModuleFileName.h"
#include "SFSE/ReportFatal.h"
#include "SFSE/TextConversion.h"

namespace REL
{
	namespace
	{
		struct SectionPattern
		{
			std::string_view name;
			std::uint32_t requiredCharacteristics;
		};

		// In kind order: the first pattern a section matches decides its kind, so a
		// .text section that is both executable and writable counts as text_exec.
		constexpr SectionPattern kSectionPatterns[] = {
			{ ".text", IMAGE_SCN_MEM_EXECUTE },
			{ ".idata", 0 },
			{ ".rdata", 0 },
			{ ".data", 0 },
			{ ".pdata", 0 },
			{ ".tls", 0 },
			{ ".text", IMAGE_SCN_MEM_WRITE },
			{ ".gfids", 0 },
		};
		static_assert(std::size(kSectionPatterns) == static_cast<std::size_t>(Module::SectionKind::total));

		template <class T>
		T read_at(std::uint64_t address) noexcept
		{
			T value;
			std::memcpy(&value, reinterpret_cast<const void*>(address), sizeof(T));
			return value;
		}

		std::map<std::uint64_t, Module>& registry()
		{
			static std::map<std::uint64_t, Module> modules;
			return modules;
		}
	}

	std::wstring process_image_path()
	{
		// Wide, never through the ANSI code page: there a game folder's letters come
		// back in a form that is not UTF-8, or swapped for look-alikes or "?" when the
		// page lacks them, and the path names a file that is not there.
		return SFSE::detail::ModuleFileName(nullptr).value_or(L"[ProcessHost]");
	}

	namespace detail
	{
		void fill_segments(std::uint64_t base,
			std::array<Module::SectionRange, static_cast<std::size_t>(Module::SectionKind::total)>& segments) noexcept
		{
			const auto ntHeaders = base + static_cast<std::int64_t>(read_at<std::int32_t>(base + 0x3C));
			const auto sectionCount = read_at<std::uint16_t>(ntHeaders + 6);
			const auto optionalHeaderSize = read_at<std::uint16_t>(ntHeaders + 20);
			const auto firstSection = ntHeaders + 24 + optionalHeaderSize;

			const std::size_t examined = sectionCount < 8 ? sectionCount : 8;
			for (std::size_t i = 0; i < examined; ++i) {
				const auto header = read_at<IMAGE_SECTION_HEADER>(firstSection + i * sizeof(IMAGE_SECTION_HEADER));
				for (std::size_t kind = 0; kind < std::size(kSectionPatterns); ++kind) {
					const auto& pattern = kSectionPatterns[kind];
					const std::size_t compared = pattern.name.size() < 8 ? pattern.name.size() : 8;
					if (std::memcmp(header.Name, pattern.name.data(), compared) == 0 &&
						(header.Characteristics & pattern.requiredCharacteristics) == pattern.requiredCharacteristics) {
						segments[kind] = { base, base + header.VirtualAddress, header.Misc.VirtualSize };
						break;
					}
				}
			}
		}
	}

	Module::Module(std::uint64_t base)
	{
		if (base == 0) {
			SFSE::ReportFatal("failed to initializing module info with null module base", SFSE::advice::start_through_host);
		}
		_base = base;
		detail::fill_segments(base, _segments);

		_fileName = process_image_path();
		// The messages name the file and the text: the player can then see whether the
		// game, or a tool that rewrote its executable, is at fault.
		const auto path = SFSE::detail::Utf16ToUtf8(_fileName);
		const auto text = read_product_version_text(_fileName);
		if (!text) {
			throw std::runtime_error(fmt::format("{} has no product version for language 0409, code page 04B0", path));
		}
		try {
			_version = parse_product_version(*text);
		} catch (const std::logic_error&) {
			throw std::runtime_error(fmt::format("the product version \"{}\" of {} is not a version number",
				SFSE::detail::Utf16ToUtf8(*text), path));
		}
	}

	const Module& Module::process_image()
	{
		const auto path = process_image_path();
		return by_base(reinterpret_cast<std::uint64_t>(::GetModuleHandleW(path.c_str())));
	}

	const Module& Module::by_base(std::uint64_t address)
	{
		const auto base = address & ~std::uint64_t{ 3 };
		auto& modules = registry();
		if (const auto found = modules.find(base); found != modules.end()) {
			return found->second;
		}
		// Built in place: a failing construction leaves no entry behind.
		const auto [entry, inserted] = modules.try_emplace(base, base);
		return entry->second;
	}
}
