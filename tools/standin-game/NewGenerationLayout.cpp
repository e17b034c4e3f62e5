// Games of the new address library generation: the plugin reaches them by their
// published offsets from the image base, not through the address library. The
// stand-in reserves a zeroed region in its own image large enough to cover those
// offsets, and at run time puts a jump to each movie function and the settings
// store pointer at exactly the running game's offsets. The other known games'
// offsets lead to the traps, so a plugin that takes the wrong row shows.

#include <cstring>
#include <stdexcept>

#include <fmt/format.h>
#include <windows.h>

#include "Game.h"
#include "GameVersions.h"
#include "Output.h"

extern "C" {
extern standin::game::SettingsStore* standin_settings_store_variable;
extern standin::game::SettingsStore* standin_trap_store_variable;
bool standin_read_member(standin::game::MovieObjectAccess*, void*, const char*, standin::game::MovieValue*, std::uint8_t);
bool standin_call_method(standin::game::MovieObjectAccess*, void*, standin::game::MovieValue*, const char*,
	const standin::game::MovieValue*, std::uint64_t, std::uint8_t);
void standin_release_value(standin::game::MovieObjectAccess*, standin::game::MovieValue*, void*);
bool standin_trap_function();

// Zero-filled and part of the image (.bss). The region starts past the image's
// code and data, under 2 MB in, and the lowest published offset (1.15.216's
// ReleaseValue at 0x032CEF20) lies far beyond them; its size alone exceeds the
// highest (1.16.242's settings store pointer, 8 bytes at 0x06202C10), so it
// covers that too wherever the linker puts it. Place() checks each one.
alignas(0x1000) unsigned char standin_new_generation_region[0x06400000];
}

namespace standin::game
{
	namespace
	{
		std::uintptr_t Place(std::uint64_t offset, std::size_t size)
		{
			const auto base = reinterpret_cast<std::uintptr_t>(::GetModuleHandleW(nullptr));
			const auto start = reinterpret_cast<std::uintptr_t>(standin_new_generation_region);
			const auto address = base + offset;
			if (address < start || address + size > start + sizeof(standin_new_generation_region)) {
				throw std::runtime_error(fmt::format("offset {} lies outside the image's reserved region", Hex(offset)));
			}
			return address;
		}

		// movabs rax, target; jmp rax: no frame of its own, so an unwind passes from
		// the function straight to the plugin that called it.
		void PutJump(std::uint64_t offset, const void* target)
		{
			const auto address = Place(offset, 12);
			unsigned char code[12] = { 0x48, 0xB8, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xE0 };
			const auto value = reinterpret_cast<std::uintptr_t>(target);
			std::memcpy(code + 2, &value, sizeof(value));
			std::memcpy(reinterpret_cast<void*>(address), code, sizeof(code));
			DWORD previous = 0;
			if (!::VirtualProtect(reinterpret_cast<void*>(address), sizeof(code), PAGE_EXECUTE_READWRITE, &previous)) {
				throw std::runtime_error(fmt::format("cannot make offset {} executable, error {}", Hex(offset), ::GetLastError()));
			}
			::FlushInstructionCache(::GetCurrentProcess(), reinterpret_cast<void*>(address), sizeof(code));
		}

		void PutPointer(std::uint64_t offset, SettingsStore* store)
		{
			std::memcpy(reinterpret_cast<void*>(Place(offset, sizeof(store))), &store, sizeof(store));
		}
	}

	void PlaceNewGenerationLayout(const Options& options)
	{
		if (!IsNewGeneration(options.game)) {
			return;
		}
		for (const auto& known : NewGenerationGames()) {
			const bool own = known.game == options.game;
			const void* trap = reinterpret_cast<const void*>(&standin_trap_function);
			PutPointer(known.settingsStoreVariable, own ? standin_settings_store_variable : standin_trap_store_variable);
			PutJump(known.readMember, own ? reinterpret_cast<const void*>(&standin_read_member) : trap);
			PutJump(known.callMethod, own ? reinterpret_cast<const void*>(&standin_call_method) : trap);
			PutJump(known.releaseValue, own ? reinterpret_cast<const void*>(&standin_release_value) : trap);
			PrintLine(fmt::format("layout: game={} settings-store-variable={} ReadMember={} CallMethod={} ReleaseValue={} -> {}",
				known.game.text("."), Hex(known.settingsStoreVariable), Hex(known.readMember), Hex(known.callMethod),
				Hex(known.releaseValue), own ? "real" : "trap"));
		}
	}
}
