#pragma once

#include <cstddef>
#include <cstdint>

namespace SFSE
{
	using PluginHandle = std::uint32_t;
	inline constexpr PluginHandle kInvalidPluginHandle = 0xFFFFFFFF;

	// The host's records are used in place through pointers the host hands over:
	// these types only describe the host's layout and own nothing.

	/// The plugin's exported description of itself, laid out by the host.
	struct PluginVersionRecord
	{
		std::uint32_t record_version;
		std::uint32_t plugin_version;
		char plugin_name[256];
		char author_name[256];
		std::uint32_t address_flags;
		std::uint32_t structure_flags;
		std::uint32_t compatible_game_versions[16];
		std::uint32_t minimum_host_version;
		std::uint32_t reserved_a;
		std::uint32_t reserved_b;
	};
	static_assert(sizeof(PluginVersionRecord) == 604);
	static_assert(offsetof(PluginVersionRecord, plugin_version) == 0x004);
	static_assert(offsetof(PluginVersionRecord, plugin_name) == 0x008);
	static_assert(offsetof(PluginVersionRecord, author_name) == 0x108);
	static_assert(offsetof(PluginVersionRecord, address_flags) == 0x208);
	static_assert(offsetof(PluginVersionRecord, structure_flags) == 0x20C);
	static_assert(offsetof(PluginVersionRecord, compatible_game_versions) == 0x210);
	static_assert(offsetof(PluginVersionRecord, minimum_host_version) == 0x250);
	static_assert(offsetof(PluginVersionRecord, reserved_b) == 0x258);

	class MessagingInterface
	{
	public:
		struct Message
		{
			std::uint64_t unused;
			std::uint32_t type;
		};

		using EventCallback = void (*)(Message*);

		[[nodiscard]] std::uint32_t Version() const noexcept { return interface_version; }

		/// \brief Registers a listener for the sender's messages; logs a refusal.
		bool RegisterListener(const char* sender, EventCallback listener) const;

		/// \brief Registers a listener for the host's own messages (sender "SFSE").
		bool RegisterListener(EventCallback listener) const { return RegisterListener("SFSE", listener); }

		std::uint32_t interface_version;
		std::uint32_t unused;
		bool (*register_listener)(PluginHandle, const char*, EventCallback);
	};
	static_assert(offsetof(MessagingInterface::Message, type) == 8);
	static_assert(offsetof(MessagingInterface, register_listener) == 8);

	class TrampolineInterface
	{
	public:
		[[nodiscard]] std::uint32_t Version() const noexcept { return interface_version; }

		std::uint32_t interface_version;
	};

	class MenuInterface
	{
	public:
		using MenuCallback = void (*)(void* menu);

		[[nodiscard]] std::uint32_t Version() const noexcept { return interface_version; }

		/// \brief Hands the host a function it calls with every menu record.
		void AddMenuCallback(MenuCallback callback) const;

		std::uint32_t interface_version;
		std::uint32_t unused;
		void (*add_menu_callback)(MenuCallback);
	};
	static_assert(offsetof(MenuInterface, add_menu_callback) == 8);

	class LoadInterface
	{
	public:
		enum : std::uint32_t
		{
			kMessaging = 1,
			kTrampoline = 2,
			kMenu = 3,
		};

		std::uint8_t unused[16];
		void* (*query_interface)(std::uint32_t id);
		PluginHandle (*get_plugin_handle)();
	};
	static_assert(offsetof(LoadInterface, query_interface) == 16);
	static_assert(offsetof(LoadInterface, get_plugin_handle) == 24);

	/// \brief The plugin's own exported version record, looked up by name in the
	/// module that holds this code.
	[[nodiscard]] const PluginVersionRecord* FindPluginVersionRecord() noexcept;
}
