/*
 * Follows proxy entries to the one whose text is returned; a null entry or link gives an empty
 * view.
 */
#include "RE/PooledStringEntry.h"

namespace RE
{
	const PooledStringEntry* PooledStringEntry::Resolve(const PooledStringEntry* entry) noexcept
	{
		while (entry != nullptr && entry->IsProxy()) {
			// The field is taken as a pointer only once IsProxy() holds.
			entry = reinterpret_cast<const PooledStringEntry*>(entry->link_or_length);
		}
		return entry;
	}

	std::string_view PooledStringEntry::ResolveText(const PooledStringEntry* entry) noexcept
	{
		const auto* holder = Resolve(entry);
		return holder != nullptr ? holder->Text() : std::string_view();
	}
}
