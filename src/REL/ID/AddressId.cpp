#include "REL/AddressId.h"

#include <atomic>
#include <mutex>

#include <fmt/format.h>

#include "REL/ID/IDDatabase.h"
#include "REL/ID/KnownOffsets.h"
#include "REL/Module.h"
#include "SFSE/ReportFatal.h"

namespace REL
{
	namespace
	{
		std::mutex databaseLock;
		// Read without the lock on every resolution; set with release ordering only
		// once the table is complete, so a thread that sees it set sees the table.
		std::atomic<bool> loaded{ false };

		// On a game of the new generation the address library file is never opened:
		// its identifiers mean other things there. The plugin's start-up refuses such
		// a game without a row, so reaching here without one is the plugin's own fault.
		std::uint64_t known_offset(std::uint64_t id, const Version& game)
		{
			const auto* row = find_known_offsets(game);
			if (row == nullptr) {
				SFSE::ReportFatal(fmt::format("game version {} has no known offsets in this build of the plugin", game), SFSE::advice::report_and_remove);
			}
			const auto offset = row->offset_of(id);
			if (!offset) {
				SFSE::ReportFatal(fmt::format("identifier {} has no known offset for game version {}", id, game), SFSE::advice::report_and_remove);
			}
			return *offset;
		}
	}

	std::uint64_t AddressId::resolve() const
	{
		const auto& image = Module::process_image();
		const std::uint64_t base = image.base();
		if (is_new_generation_game(image.version())) {
			return base + known_offset(_id, image.version());
		}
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
