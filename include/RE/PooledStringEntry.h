#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace RE
{
	/// An entry of the game's string pool: either it holds a text, which follows the
	/// record, or it is a proxy that stands for another entry.
	struct PooledStringEntry
	{
		static constexpr std::uint8_t proxy_flag = 0x02;

		/// \brief The entry that holds the text, following proxy links; null for a null
		/// entry or a proxy whose link is null.
		[[nodiscard]] static const PooledStringEntry* Resolve(const PooledStringEntry* entry) noexcept;

		/// \brief The text an entry stands for; empty when it resolves to nothing.
		[[nodiscard]] static std::string_view ResolveText(const PooledStringEntry* entry) noexcept;

		[[nodiscard]] bool IsProxy() const noexcept { return (flags & proxy_flag) != 0; }

		/// \brief The text of an entry that holds one: it begins right after the record.
		[[nodiscard]] std::string_view Text() const noexcept
		{
			return { reinterpret_cast<const char*>(this) + sizeof(PooledStringEntry),
				static_cast<std::uint32_t>(link_or_length) };
		}

		std::byte unused00[8];
		// A proxy's link to the entry it stands for, or the text's length in the low
		// 32 bits.
		std::uint64_t link_or_length;
		std::byte unused10[4];
		std::uint8_t flags;
		std::byte unused15[3];
	};
	static_assert(offsetof(PooledStringEntry, link_or_length) == 0x08);
	static_assert(offsetof(PooledStringEntry, flags) == 0x14);
	static_assert(sizeof(PooledStringEntry) == 0x18);
}
