#include "REL/AddressId.h"

#include <atomic>
#include <mutex>

#include "REL/ID/IDDatabase.h"
#include "REL/Module.h"

namespace REL
{
	namespace
	{
		std::mutex databaseLock;
		// Read without the lock on every resolution; set with release ordering only
		// once the table is complete, so a thread that sees it set sees the table.
		std::atomic<bool> loaded{ false };
	}

	std::uint64_t AddressId::resolve() const
	{
		const std::uint64_t base = Module::process_image().base();
		if (!loaded.load(std::memory_order_acquire)) {
			const std::lock_guard guard(databaseLock);
			if (!loaded.load(std::memory_order_relaxed)) {
				IDDatabase::get().initialize();
				loaded.store(true, std::memory_order_release);
			}
		}
		return base + IDDatabase::get().id2offset(_id);
	}
}
