// A plugin of the stand-in's own, used to test the stand-in without the real
// plugin: it talks to the host, resolves identifiers through the stand-in's
// address library with the plain reader, and makes the game calls that the
// words in probe.txt (in the working folder) ask for:
//   box       show a message box from SFSEPlugin_Load and end the process with 1
//   settings  on message 0, set the skip delay to 0 and the intro text to ""
//   logos     on the menu "MainMenu", remove "BethesdaLogo_mc" from the root
//   fault-at-load, fault-at-message, fault-at-menu, fault-at-thread
//             fault in SFSEPlugin_Load, the listener, the menu callback, or a thread
//             that SFSEPlugin_Load starts and waits for: a write to 0x100, or with
//             fault-by-illegal an illegal instruction, with fault-by-divide an
//             integer division by zero; each in an exported function of its own,
//             so that a test can tell the faulting place from the export's

#include <cstring>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include <windows.h>

#include "GameRecords.h"
#include "HostRecords.h"
#include "probe/MiniAddressLibrary.h"

// The faults, each a function of its own whose address a test takes from the
// export table.
namespace
{
	volatile std::uintptr_t unmapped = 0x100;
}

extern "C" __declspec(dllexport) __attribute__((noinline)) void ProbeWriteFault()
{
	*reinterpret_cast<volatile int*>(unmapped) = 1;
}

extern "C" __declspec(dllexport) __attribute__((noinline)) void ProbeIllegalInstruction()
{
	__builtin_trap();
}

extern "C" __declspec(dllexport) __attribute__((noinline)) void ProbeDivideByZero()
{
	// In the instruction itself: in C++ the compiler may turn a division by a
	// value that could be zero into something that never divides.
	asm volatile("xorl %%ecx, %%ecx\n\tmovl $1, %%eax\n\tcltd\n\tidivl %%ecx" ::: "eax", "ecx", "edx");
}

namespace
{
	using namespace standin;

	std::set<std::string> Actions()
	{
		std::set<std::string> actions;
		std::ifstream in("probe.txt");
		for (std::string word; in >> word;) {
			actions.insert(word);
		}
		return actions;
	}

	std::uintptr_t Resolve(std::uint64_t id)
	{
		const bool steam = ::GetModuleHandleW(L"steam_api64") != nullptr;
		std::ifstream in(steam ? "Data\\SFSE\\Plugins\\versionlib-1-7-36-0.bin" : "Data\\SFSE\\Plugins\\versionlib-1-7-36-0-1.bin",
			std::ios::binary);
		const std::vector<std::uint8_t> bytes{ std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>() };
		const auto library = mini::Decode(bytes);
		const auto offset = library ? library->find(id) : std::nullopt;
		if (!offset) {
			::TerminateProcess(::GetCurrentProcess(), 9);
		}
		return reinterpret_cast<std::uintptr_t>(::GetModuleHandleW(nullptr)) + *offset;
	}

	void FaultIfAsked(const std::set<std::string>& actions, const std::string& place)
	{
		if (!actions.contains("fault-at-" + place)) {
			return;
		}
		if (actions.contains("fault-by-illegal")) {
			ProbeIllegalInstruction();
		} else if (actions.contains("fault-by-divide")) {
			ProbeDivideByZero();
		} else {
			ProbeWriteFault();
		}
	}

	DWORD WINAPI FaultingThread(void*)
	{
		FaultIfAsked(Actions(), "thread");
		return 0;
	}

	game::SettingEntry* FindSetting(game::SettingsStore* store, const char* name)
	{
		if (!store) {
			return nullptr;
		}
		for (const game::SettingListNode* node = &store->settings; node; node = node->next) {
			if (node->setting && node->setting->name && std::strcmp(node->setting->name, name) == 0) {
				return node->setting;
			}
		}
		return nullptr;
	}

	void OnMessage(host::Message* message)
	{
		FaultIfAsked(Actions(), "message");
		if (message->type != 0 || !Actions().contains("settings")) {
			return;
		}
		auto* store = *reinterpret_cast<game::SettingsStore**>(Resolve(885862));
		if (auto* delay = FindSetting(store, "uMainMenuDelayBeforeAllowSkip:General")) {
			std::memset(&delay->value, 0, 4);
		}
		if (auto* intro = FindSetting(store, "sIntroSequence:General")) {
			intro->value = reinterpret_cast<std::uintptr_t>(new char[1]{});
		}
	}

	void OnMenu(host::GameMenuOpaque* opaque)
	{
		FaultIfAsked(Actions(), "menu");
		auto* menu = reinterpret_cast<game::GameMenu*>(opaque);
		if (!menu || !Actions().contains("logos")) {
			return;
		}
		const game::PooledStringEntry* name = menu->menuName;
		while (name && (name->flags & game::kProxyFlag)) {
			name = reinterpret_cast<const game::PooledStringEntry*>(name->linkOrLength);
		}
		if (!name || static_cast<std::uint32_t>(name->linkOrLength) != 8 || std::memcmp(name->text, "MainMenu", 8) != 0) {
			return;
		}
		const game::MovieValue& root = menu->rootValue;
		const bool display = (root.typeWord & game::kKindMask) == game::kDisplayObjectKind;
		game::MovieValue child{};
		const auto read = reinterpret_cast<game::ReadMemberFunction>(Resolve(57291));
		if (read(root.objectAccess, root.objectData, "BethesdaLogo_mc", &child, display)) {
			const auto call = reinterpret_cast<game::CallMethodFunction>(Resolve(57293));
			call(root.objectAccess, root.objectData, nullptr, "removeChild", &child, 1, display);
		}
		if (child.typeWord & game::kManagedBit) {
			const auto release = reinterpret_cast<game::ReleaseValueFunction>(Resolve(57289));
			release(child.objectAccess, &child, child.objectData);
		}
	}
}

extern "C" __declspec(dllexport) const host::PluginVersionRecord SFSEPlugin_Version{
	1,
	(1u << 24) | (2u << 16) | (345u << 4) | 6u,  // 1.2.345.6: every field of the packing differs
	"standin-probe",
	"Probe",
	2,
	4,
	{ (1u << 24) | (7u << 16) | (36u << 4) },
	(0u << 24) | (1u << 16) | (192u << 4),
	0,
	0,
};

extern "C" __declspec(dllexport) bool SFSEPlugin_Load(const host::LoadInterface* load)
{
	const auto actions = Actions();
	if (actions.contains("box")) {
		::MessageBoxW(nullptr, L"probe/Probe.cpp(7): first line\nsecond line \u00fc \"quoted\" back\\slash", L"standin-probe.dll", 0);
		::TerminateProcess(::GetCurrentProcess(), 1);
	}
	FaultIfAsked(actions, "load");
	if (actions.contains("fault-at-thread")) {
		if (HANDLE thread = ::CreateThread(nullptr, 0, &FaultingThread, nullptr, 0, nullptr)) {
			::WaitForSingleObject(thread, INFINITE);
			::CloseHandle(thread);
		}
	}
	if (!load) {
		return false;
	}
	const std::uint32_t handle = load->getPluginHandle();
	auto* messaging = static_cast<host::MessagingInterface*>(load->queryInterface(1));
	static_cast<void>(load->queryInterface(2));
	auto* menu = static_cast<host::MenuInterface*>(load->queryInterface(3));
	static_cast<void>(load->queryInterface(4));
	if (messaging) {
		messaging->registerListener(handle, "SFSE", &OnMessage);
	}
	if (menu) {
		menu->addMenuCallback(&OnMenu);
	}
	return true;
}
