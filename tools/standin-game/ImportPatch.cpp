/*
 * Overwrites the import slots of a loaded module that lead to one function, found by walking the
 * module's PE headers in memory. PatchImport picks the descriptors of the named DLL, tests each of
 * their slots, and hands the matches to Patch, which makes a slot writable for the write and then
 * restores its protection. Calls the module makes through a patched slot then reach the
 * replacement.
 */
#include "ImportPatch.h"

#include <cstdint>
#include <cstring>

namespace standin
{
	namespace
	{
		template <class T>
		T* At(HMODULE module, DWORD rva)
		{
			return reinterpret_cast<T*>(reinterpret_cast<std::uint8_t*>(module) + rva);
		}

		bool Patch(void** slot, void* replacement)
		{
			DWORD oldProtect = 0;
			if (!::VirtualProtect(slot, sizeof(void*), PAGE_READWRITE, &oldProtect)) {
				return false;
			}
			*slot = replacement;
			::VirtualProtect(slot, sizeof(void*), oldProtect, &oldProtect);
			return true;
		}
	}

	int PatchImport(HMODULE module, const char* dll, const char* function, void* replacement)
	{
		const auto* dos = At<IMAGE_DOS_HEADER>(module, 0);
		const auto* nt = At<IMAGE_NT_HEADERS64>(module, static_cast<DWORD>(dos->e_lfanew));
		const auto& directory = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
		if (directory.VirtualAddress == 0) {
			return 0;
		}

		// Match by name where the lookup table is there, and by the resolved
		// address as well, so that either way of linking is caught.
		HMODULE exporter = ::GetModuleHandleA(dll);
		void* real = exporter ? reinterpret_cast<void*>(::GetProcAddress(exporter, function)) : nullptr;
		int patched = 0;
		// A descriptor with Name 0 ends the table. The walk goes on after a hit, so a DLL listed
		// in several descriptors is covered.
		for (auto* import = At<IMAGE_IMPORT_DESCRIPTOR>(module, directory.VirtualAddress); import->Name != 0; ++import) {
			if (_stricmp(At<const char>(module, import->Name), dll) != 0) {
				continue;
			}
			auto* slots = At<IMAGE_THUNK_DATA64>(module, import->FirstThunk);
			const IMAGE_THUNK_DATA64* names =
				import->OriginalFirstThunk ? At<IMAGE_THUNK_DATA64>(module, import->OriginalFirstThunk) : nullptr;
			for (std::size_t i = 0; slots[i].u1.Function != 0; ++i) {
				bool match = real && reinterpret_cast<void*>(slots[i].u1.Function) == real;
				// An entry imported by ordinal holds a number instead of the offset of a name, so
				// it can match by address only.
				if (!match && names && !IMAGE_SNAP_BY_ORDINAL64(names[i].u1.Ordinal)) {
					const auto* byName = At<IMAGE_IMPORT_BY_NAME>(module, static_cast<DWORD>(names[i].u1.AddressOfData));
					match = std::strcmp(reinterpret_cast<const char*>(byName->Name), function) == 0;
				}
				if (match && Patch(reinterpret_cast<void**>(&slots[i].u1.Function), replacement)) {
					++patched;
				}
			}
		}
		return patched;
	}
}
