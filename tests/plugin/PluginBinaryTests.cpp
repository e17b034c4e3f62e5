#include <algorithm>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <windows.h>

#include "ReleaseVersion.h"
#include "StandinDriver.h"

// What the host and a player's tools see of the built DLL without running it.
namespace
{
	std::wstring DllPath()
	{
		// The build hands over its own (Unix) path in UTF-8, whatever letters the
		// folder of the clone holds; Wine shows that file system as Z:.
		return standin::WindowsPath(QLK_PLUGIN_DLL);
	}

	class LoadedDll
	{
	public:
		LoadedDll() :
			module(::LoadLibraryW(DllPath().c_str()))
		{}
		~LoadedDll()
		{
			if (module) {
				::FreeLibrary(module);
			}
		}
		HMODULE module;

		template <class T>
		const T* At(DWORD rva) const
		{
			return reinterpret_cast<const T*>(reinterpret_cast<const std::uint8_t*>(module) + rva);
		}
		const IMAGE_DATA_DIRECTORY& Directory(int index) const
		{
			const auto* dos = At<IMAGE_DOS_HEADER>(0);
			return At<IMAGE_NT_HEADERS64>(dos->e_lfanew)->OptionalHeader.DataDirectory[index];
		}
	};
}

TEST(PluginBinary, ExportsExactlyTheRecordAndTheLoadFunctionUndecorated)
{
	const LoadedDll dll;
	ASSERT_NE(dll.module, nullptr);
	const auto* exports = dll.At<IMAGE_EXPORT_DIRECTORY>(dll.Directory(IMAGE_DIRECTORY_ENTRY_EXPORT).VirtualAddress);
	std::set<std::string> names;
	const auto* nameRvas = dll.At<DWORD>(exports->AddressOfNames);
	for (DWORD i = 0; i < exports->NumberOfNames; ++i) {
		names.insert(dll.At<char>(nameRvas[i]));
	}
	EXPECT_EQ(exports->NumberOfFunctions, 2u);
	EXPECT_EQ(names, (std::set<std::string>{ "SFSEPlugin_Load", "SFSEPlugin_Version" }));
}

TEST(PluginBinary, VersionRecordHoldsTheHostsLayoutByteForByte)
{
	const LoadedDll dll;
	ASSERT_NE(dll.module, nullptr);
	const auto* record = reinterpret_cast<const std::uint8_t*>(::GetProcAddress(dll.module, "SFSEPlugin_Version"));
	ASSERT_NE(record, nullptr);

	std::vector<std::uint8_t> expected(604, 0);
	auto put32 = [&](std::size_t offset, std::uint32_t value) { std::memcpy(expected.data() + offset, &value, 4); };
	put32(0x000, 1);
	// The release's version as the host unpacks it: 8, 8, 12 and 4 bits.
	put32(0x004, QLK_VERSION_MAJOR << 24 | QLK_VERSION_MINOR << 16 | QLK_VERSION_PATCH << 4 | QLK_VERSION_BUILD);
	std::memcpy(expected.data() + 0x008, "quiet-lobby-kit", 15);
	std::memcpy(expected.data() + 0x108, "Ardun", 5);
	put32(0x208, 2);    // the address library
	put32(0x20C, 0xE);  // the layouts of 1.7.x, 1.8.86 and 1.14.70
	// The games of the new address library generation it carries offsets for,
	// packed as the host packs the running game: major<<24 | minor<<16 | build<<4.
	put32(0x210, 0x010F0D80);  // 1.15.216
	put32(0x214, 0x010F0DE0);  // 1.15.222
	put32(0x218, 0x01100EC0);  // 1.16.236
	put32(0x21C, 0x01100F20);  // 1.16.242
	put32(0x220, 0x01100F40);  // 1.16.244
	for (std::size_t i = 0; i < expected.size(); ++i) {
		SCOPED_TRACE(i);
		ASSERT_EQ(record[i], expected[i]);
	}
}

TEST(PluginBinary, ImportsOnlyFromWindowsSystemLibraries)
{
	const LoadedDll dll;
	ASSERT_NE(dll.module, nullptr);
	// The C++ runtime is linked in; what remains is part of every Windows install.
	const std::set<std::string> system{ "kernel32.dll", "user32.dll", "shell32.dll", "ole32.dll", "version.dll", "msvcrt.dll", "advapi32.dll" };
	const auto& directory = dll.Directory(IMAGE_DIRECTORY_ENTRY_IMPORT);
	std::set<std::string> imported;
	for (const auto* entry = dll.At<IMAGE_IMPORT_DESCRIPTOR>(directory.VirtualAddress); entry->Name != 0; ++entry) {
		std::string name = dll.At<char>(entry->Name);
		std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
		imported.insert(name);
	}
	for (const auto& name : imported) {
		EXPECT_TRUE(system.contains(name)) << name;
	}
	EXPECT_FALSE(imported.contains("libstdc++-6.dll"));
}

TEST(PluginBinary, VersionResourceDescribesThePlugin)
{
	const auto path = DllPath();
	DWORD ignored = 0;
	const DWORD size = ::GetFileVersionInfoSizeW(path.c_str(), &ignored);
	ASSERT_GT(size, 0u);
	std::vector<std::uint8_t> info(size);
	ASSERT_TRUE(::GetFileVersionInfoW(path.c_str(), 0, size, info.data()));

	struct Case
	{
		const wchar_t* key;
		const wchar_t* value;
	};
	const Case cases[] = {
		{ L"FileDescription", L"Removes main menu elements" },
		{ L"FileVersion", L"" QLK_VERSION_TEXT },
		{ L"ProductVersion", L"" QLK_VERSION_TEXT },
		{ L"InternalName", L"quiet-lobby-kit" },
		{ L"ProductName", L"quiet-lobby-kit" },
		// Explorer's "Original filename" and "Copyright"; the copyright is LICENSE's.
		{ L"OriginalFilename", L"quiet-lobby-kit.dll" },
		{ L"LegalCopyright", L"Copyright (c) 2026 Ardun and contributors" },
	};
	for (const auto& c : cases) {
		const std::wstring query = std::wstring(L"\\StringFileInfo\\040904B0\\") + c.key;
		void* value = nullptr;
		UINT length = 0;
		ASSERT_TRUE(::VerQueryValueW(info.data(), query.c_str(), &value, &length)) << std::string(query.begin(), query.end());
		EXPECT_STREQ(static_cast<const wchar_t*>(value), c.value);
	}

	void* fixedValue = nullptr;
	UINT length = 0;
	ASSERT_TRUE(::VerQueryValueW(info.data(), L"\\", &fixedValue, &length));
	const auto* fixed = static_cast<const VS_FIXEDFILEINFO*>(fixedValue);
	// What Explorer's Details show as "File version" and "Product version".
	constexpr DWORD high = QLK_VERSION_MAJOR << 16 | QLK_VERSION_MINOR;
	constexpr DWORD low = QLK_VERSION_PATCH << 16 | QLK_VERSION_BUILD;
	EXPECT_EQ(fixed->dwFileVersionMS, high);
	EXPECT_EQ(fixed->dwFileVersionLS, low);
	EXPECT_EQ(fixed->dwProductVersionMS, high);
	EXPECT_EQ(fixed->dwProductVersionLS, low);
}
