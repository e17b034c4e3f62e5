#include "Host.h"

#include <exception>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>

#include "Game.h"
#include "Output.h"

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
	}

	void Build(const Options& options)
	{
		HostState& host = State();
		host.options = &options;
		host.load.hostVersion = 0x00010C00;     // 0.1.192.0, a host build of our own
		host.load.runtimeVersion = 0x01070240;  // 1.7.36.0 packed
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
				Guarded("menu", fmt::format("index={} callback={}", index, i + 1), [&] { host.menuCallbacks[i](menu); });
			}
		}
	}
}
