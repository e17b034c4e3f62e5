#pragma once

#include <array>
#include <compare>
#include <cstdint>
#include <string>
#include <string_view>

#include <fmt/format.h>

namespace REL
{
	/// Four 16-bit parts: major, minor, patch, build.
	class Version
	{
	public:
		using value_type = std::uint16_t;

		constexpr Version() noexcept = default;
		constexpr Version(value_type major, value_type minor, value_type patch, value_type build) noexcept :
			_parts{ major, minor, patch, build }
		{}

		/// \brief Unpacks the host's 8-8-12-4 bit form (major, minor, patch, build).
		[[nodiscard]] static constexpr Version from_packed(std::uint32_t packed) noexcept
		{
			return Version(
				static_cast<value_type>(packed >> 24),
				static_cast<value_type>((packed >> 16) & 0xFF),
				static_cast<value_type>((packed >> 4) & 0xFFF),
				static_cast<value_type>(packed & 0xF));
		}

		/// \brief Packs into the host's 8-8-12-4 bit form; bits that do not fit are dropped.
		[[nodiscard]] constexpr std::uint32_t pack() const noexcept
		{
			return (static_cast<std::uint32_t>(_parts[0] & 0xFF) << 24) |
			       (static_cast<std::uint32_t>(_parts[1] & 0xFF) << 16) |
			       (static_cast<std::uint32_t>(_parts[2] & 0xFFF) << 4) |
			       static_cast<std::uint32_t>(_parts[3] & 0xF);
		}

		[[nodiscard]] constexpr value_type major() const noexcept { return _parts[0]; }
		[[nodiscard]] constexpr value_type minor() const noexcept { return _parts[1]; }
		[[nodiscard]] constexpr value_type patch() const noexcept { return _parts[2]; }
		[[nodiscard]] constexpr value_type build() const noexcept { return _parts[3]; }
		[[nodiscard]] constexpr value_type operator[](std::size_t index) const noexcept { return _parts[index]; }
		constexpr value_type& operator[](std::size_t index) noexcept { return _parts[index]; }

		/// \brief The four parts in decimal, joined by the separator.
		[[nodiscard]] std::string text(std::string_view separator) const
		{
			return fmt::format("{}{}{}{}{}{}{}", _parts[0], separator, _parts[1], separator, _parts[2], separator, _parts[3]);
		}

		/// \brief The version as players read it in the game's Properties and on download
		/// pages: without the build part, which every game so far has as 0.
		[[nodiscard]] std::string short_text() const
		{
			return _parts[3] == 0 ? fmt::format("{}.{}.{}", _parts[0], _parts[1], _parts[2]) : text(".");
		}

		[[nodiscard]] constexpr bool operator==(const Version&) const noexcept = default;
		/// Part by part from major to build, so that 1.15.216 comes after 1.9.71.
		[[nodiscard]] constexpr auto operator<=>(const Version&) const noexcept = default;

	private:
		std::array<value_type, 4> _parts{};
	};
}

// Formats as the dotted text; string options (fill, width, precision) apply to it.
template <>
struct fmt::formatter<REL::Version> : fmt::formatter<std::string_view>
{
	template <class FormatContext>
	auto format(const REL::Version& version, FormatContext& context) const
	{
		const auto text = version.text(".");
		return fmt::formatter<std::string_view>::format(text, context);
	}
};
