#include "Host.h"

#include <exception>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>
#include <windows.h>

#include "Game.h"
#include "GameVersions.h"
#include "Output.h"

// The game calls a menu callback inside its own frame-based handler, as
// Microsoft's compiler builds catch and __except: in the first pass of an
// exception the handler says it takes it, records it and unwinds every frame
// below with RtlUnwindEx, which calls each frame's unwind handler on the way,
// then carries on behind the call. The frame's unwind data names the handler
// (.seh_handler, @except: called in the first pass) and the 40 bytes the
// prologue takes (.seh_stackalloc), which the unwinder needs to step over it.
// RtlUnwindEx resumes at standin_catching_resume with the stack pointer of the
// frame's body and 1 in rax; a call that returns gives 0.
//
// The one kind it leaves alone is a C++ exception of the stand-in's own runtime
// (GCC), which the C++ try block around it takes. GCC's runtime cannot be
// unwound from outside: a cleanup it runs on the way resumes towards a target
// that only a catch of its own sets, so a foreign unwind of GCC frames with
// cleanups goes astray (tried: it ends in a catch further out). The game, built with Microsoft's compiler, never raises
// such an exception.
extern "C" EXCEPTION_DISPOSITION standin_catching_handler(EXCEPTION_RECORD* record, void* establisherFrame,
	CONTEXT* context, DISPATCHER_CONTEXT* dispatcher);
extern "C" void standin_catching_resume();

asm(R"(
	.text
	.p2align 4
	.globl standin_call_catching
	.def standin_call_catching; .scl 2; .type 32; .endef
	.seh_proc standin_call_catching
standin_call_catching:
	.seh_handler standin_catching_handler, @except
	subq $40, %rsp
	.seh_stackalloc 40
	.seh_endprologue
	movq %rcx, %rax
	movq %rdx, %rcx
	callq *%rax
	xorl %eax, %eax
	.globl standin_catching_resume
standin_catching_resume:
	addq $40, %rsp
	ret
	.seh_endproc
)");

extern "C" int standin_call_catching(void (*callback)(void*), void* menu);

namespace
{
	// What the handler took, copied before the unwind: the record lives on a stack
	// that the unwind leaves.
	struct CaughtException
	{
		std::uint32_t code = 0;
		bool original = false;
	};
	CaughtException caught;
}

extern "C" EXCEPTION_DISPOSITION standin_catching_handler(EXCEPTION_RECORD* record, void* establisherFrame, CONTEXT* context,
	DISPATCHER_CONTEXT* dispatcher)
{
	constexpr DWORD kOwnRuntimeThrow = 0x20474343;
	if ((record->ExceptionFlags & (EXCEPTION_UNWINDING | EXCEPTION_EXIT_UNWIND)) != 0 || record->ExceptionCode == kOwnRuntimeThrow) {
		return ExceptionContinueSearch;
	}
	caught.code = record->ExceptionCode;
	std::uintptr_t information[EXCEPTION_MAXIMUM_PARAMETERS] = {};
	for (DWORD i = 0; i < record->NumberParameters && i < EXCEPTION_MAXIMUM_PARAMETERS; ++i) {
		information[i] = record->ExceptionInformation[i];
	}
	caught.original = standin::game::IsRaisedRecord(record->ExceptionCode, record->ExceptionFlags, record->NumberParameters, information);
	::RtlUnwindEx(establisherFrame, reinterpret_cast<void*>(&standin_catching_resume), record, reinterpret_cast<void*>(1),
		context, dispatcher->HistoryTable);
	std::abort();
}

namespace standin::host
{
	namespace
	{
		struct RegisteredListener
		{
			std::string sender;
			bool anySender = false;
			Listener listener = nullptr;
		};

		struct HostState
		{
			const Options* options = nullptr;
			LoadInterface load{};
			MessagingInterface messaging{};
			TrampolineInterface trampoline{};
			MenuInterface menu{};
			std::vector<RegisteredListener> listeners;
			std::vector<MenuCallback> menuCallbacks;
		};

		HostState& State()
		{
			static HostState state;
			return state;
		}

		void* QueryInterface(std::uint32_t id)
		{
			HostState& host = State();
			const Options& o = *host.options;
			void* record = nullptr;
			std::string answer = "null";
			if (id == 1 && o.offerMessaging) {
				record = &host.messaging;
				answer = fmt::format("messaging version={}", host.messaging.interfaceVersion);
			} else if (id == 2 && o.offerTrampoline) {
				record = &host.trampoline;
				answer = fmt::format("trampoline version={}", host.trampoline.interfaceVersion);
			} else if (id == 3 && o.offerMenu) {
				record = &host.menu;
				answer = fmt::format("menu version={}", host.menu.interfaceVersion);
			}
			PrintLine(fmt::format("host: query id={} -> {}", id, answer));
			return record;
		}

		std::uint32_t GetPluginHandle()
		{
			const std::uint32_t handle = State().options->pluginHandle;
			PrintLine(fmt::format("host: plugin-handle -> {}", handle));
			return handle;
		}

		void* GetPluginInfo(const char* name)
		{
			PrintLine(fmt::format("host: unexpected-call load.get-plugin-info name={}", QuoteOrNull(name)));
			return nullptr;
		}

		void LoadReserved()
		{
			PrintLine("host: unexpected-call load.reserved");
		}

		bool RegisterListener(std::uint32_t handle, const char* sender, Listener listener)
		{
			HostState& host = State();
			const bool accept = !host.options->refuseListener && listener != nullptr;
			PrintLine(fmt::format("host: register-listener handle={} handle-matches={} sender={} listener={} -> {}", handle,
				handle == host.options->pluginHandle ? "yes" : "no", QuoteOrNull(sender), listener ? "non-null" : "null", accept));
			if (accept) {
				host.listeners.push_back({ sender ? sender : "", sender == nullptr, listener });
			}
			return accept;
		}

		bool Dispatch(std::uint32_t, std::uint32_t type, void*, std::uint32_t, const char*)
		{
			PrintLine(fmt::format("host: unexpected-call messaging.dispatch type={}", type));
			return false;
		}

		void* AllocateFromBranchPool(std::uint32_t, std::size_t size)
		{
			PrintLine(fmt::format("host: unexpected-call trampoline.allocate-branch size={}", size));
			return nullptr;
		}

		void* AllocateFromLocalPool(std::uint32_t, std::size_t size)
		{
			PrintLine(fmt::format("host: unexpected-call trampoline.allocate-local size={}", size));
			return nullptr;
		}

		void AddMenuCallback(MenuCallback callback)
		{
			PrintLine(fmt::format("host: add-menu-callback callback={}", callback ? "non-null" : "null"));
			if (callback) {
				State().menuCallbacks.push_back(callback);
			}
		}

		void MenuReserved()
		{
			PrintLine("host: unexpected-call menu.reserved");
		}

		std::string MenuDescription(const MenuDelivery& delivery)
		{
			switch (delivery.kind) {
			case MenuDelivery::Kind::null: return "kind=null";
			case MenuDelivery::Kind::unnamed: return "kind=unnamed";
			case MenuDelivery::Kind::brokenProxy: return "kind=broken-proxy";
			case MenuDelivery::Kind::unreadableName: return "kind=unreadable-name";
			default: return "kind=named name=" + Quote(delivery.name);
			}
		}

		// A callback may let an exception out, which is its own failing; the host
		// reports it and goes on, so the run still ends with its report.
		template <class Call>
		void Guarded(std::string_view event, const std::string& detail, Call&& call)
		{
			try {
				call();
				PrintLine(fmt::format("host: {}-done {}", event, detail));
			} catch (const std::exception& e) {
				PrintLine(fmt::format("host: {}-threw {} what={}", event, detail, Quote(e.what())));
			} catch (...) {
				PrintLine(fmt::format("host: {}-threw {} what=unknown", event, detail));
			}
		}

		void DeliverMenu(MenuCatch how, const std::string& detail, MenuCallback callback, GameMenuOpaque* menu)
		{
			switch (how) {
			case MenuCatch::cxx:
				Guarded("menu", detail, [&] { callback(menu); });
				break;
			case MenuCatch::seh:
				try {
					if (standin_call_catching(reinterpret_cast<void (*)(void*)>(callback), menu) != 0) {
						PrintLine(fmt::format("host: menu-caught {} code={} record={}", detail, Hex(caught.code, 8),
							caught.original ? "original" : "changed"));
					} else {
						PrintLine(fmt::format("host: menu-done {}", detail));
					}
				} catch (const std::exception& e) {
					PrintLine(fmt::format("host: menu-threw {} what={}", detail, Quote(e.what())));
				}
				break;
			case MenuCatch::none:
				// Nothing of the stand-in may take what leaves the callback: the process
				// ends as an unhandled exception ends it, and whether the frames below
				// are unwound first is the system's (Wine 8 unwinds them, Wine 10 does
				// not). The noexcept frame takes only the stand-in runtime's own, for
				// std::terminate.
				[&]() noexcept { callback(menu); }();
				PrintLine(fmt::format("host: menu-done {}", detail));
				break;
			}
		}
	}

	void Build(const Options& options)
	{
		HostState& host = State();
		host.options = &options;
		// Without a release, 0.1.192.0: a host build of our own.
		host.load.hostVersion = options.hostRelease ? options.hostRelease->Packed() : 0x00010C00;
		host.load.runtimeVersion = options.game.pack();
		host.load.editorVersion = 0;
		host.load.isEditor = 0;
		host.load.queryInterface = &QueryInterface;
		host.load.getPluginHandle = &GetPluginHandle;
		host.load.getPluginInfo = &GetPluginInfo;
		host.load.reservedEntry = &LoadReserved;

		host.messaging = { options.messagingVersion, 0xFEFEFEFEu, &RegisterListener, &Dispatch };
		host.trampoline = { options.trampolineVersion, 0xFEFEFEFEu, &AllocateFromBranchPool, &AllocateFromLocalPool };
		host.menu = { options.menuVersion, 0xFEFEFEFEu, &AddMenuCallback, &MenuReserved };
	}

	const LoadInterface* Load()
	{
		return &State().load;
	}

	void DeliverMessages()
	{
		HostState& host = State();
		for (const std::uint32_t type : host.options->messages) {
			std::vector<Listener> receivers;
			for (const auto& registered : host.listeners) {
				if (registered.anySender || registered.sender == "SFSE") {
					receivers.push_back(registered.listener);
				}
			}
			PrintLine(fmt::format("host: message type={} listeners={}", type, receivers.size()));
			for (std::size_t i = 0; i < receivers.size(); ++i) {
				Message message{ "SFSE", type, 0, nullptr };
				game::RestoreSettingsIfAsked();
				PrintLine(fmt::format("host: deliver-message type={} listener={}", type, i + 1));
				Guarded("listener", fmt::format("type={} listener={}", type, i + 1), [&] { receivers[i](&message); });
				game::PrintSettingsAfterMessage(type);
			}
		}
	}

	void DeliverReenteredMenu()
	{
		HostState& host = State();
		const MenuDelivery delivery{ MenuDelivery::Kind::named, "MainMenu" };
		auto* menu = reinterpret_cast<GameMenuOpaque*>(game::MakeMenu(delivery));
		PrintLine(fmt::format("host: menu reentry=1 {} callbacks={}", MenuDescription(delivery), host.menuCallbacks.size()));
		for (std::size_t i = 0; i < host.menuCallbacks.size(); ++i) {
			PrintLine(fmt::format("host: deliver-menu reentry=1 callback={}", i + 1));
			DeliverMenu(MenuCatch::seh, fmt::format("reentry=1 callback={}", i + 1), host.menuCallbacks[i], menu);
		}
	}

	void DeliverMenus()
	{
		HostState& host = State();
		std::size_t index = 0;
		for (const auto& delivery : host.options->menus) {
			++index;
			auto* menu = reinterpret_cast<GameMenuOpaque*>(game::MakeMenu(delivery));
			PrintLine(fmt::format("host: menu index={} {} callbacks={}", index, MenuDescription(delivery), host.menuCallbacks.size()));
			for (std::size_t i = 0; i < host.menuCallbacks.size(); ++i) {
				PrintLine(fmt::format("host: deliver-menu index={} callback={}", index, i + 1));
				const std::string detail = fmt::format("index={} callback={}", index, i + 1);
				DeliverMenu(host.options->menuCatch, detail, host.menuCallbacks[i], menu);
			}
		}
	}
}
