#pragma once

// The host side of the plugin interface as this stand-in lays it out. These are
// written from the host's point of view and kept apart from the plugin's own
// declarations on purpose: a layout mistake on either side then shows as a
// failing run instead of two copies agreeing on the same error.

#include <cstddef>
#include <cstdint>

namespace standin::host
{
	struct Message;
	struct GameMenuOpaque;

	using Listener = void (*)(Message*);
	using MenuCallback = void (*)(GameMenuOpaque*);

	struct LoadInterface
	{
		std::uint32_t hostVersion;     // packed host version
		std::uint32_t runtimeVersion;  // packed game version
		std::uint32_t editorVersion;   // 0: not an editor
		std::uint32_t isEditor;
		void* (*queryInterface)(std::uint32_t id);
		std::uint32_t (*getPluginHandle)();
		// Entries the plugin is not meant to touch; they record a call if it does.
		void* (*getPluginInfo)(const char* name);
		void (*reservedEntry)();
	};
	static_assert(offsetof(LoadInterface, queryInterface) == 16);
	static_assert(offsetof(LoadInterface, getPluginHandle) == 24);
	static_assert(sizeof(LoadInterface) == 48);

	struct MessagingInterface
	{
		std::uint32_t interfaceVersion;
		std::uint32_t padding;
		bool (*registerListener)(std::uint32_t handle, const char* sender, Listener listener);
		bool (*dispatch)(std::uint32_t handle, std::uint32_t type, void* data, std::uint32_t length, const char* receiver);
	};
	static_assert(offsetof(MessagingInterface, interfaceVersion) == 0);
	static_assert(offsetof(MessagingInterface, registerListener) == 8);
	static_assert(sizeof(MessagingInterface) == 24);

	struct TrampolineInterface
	{
		std::uint32_t interfaceVersion;
		std::uint32_t padding;
		void* (*allocateFromBranchPool)(std::uint32_t handle, std::size_t size);
		void* (*allocateFromLocalPool)(std::uint32_t handle, std::size_t size);
	};
	static_assert(offsetof(TrampolineInterface, interfaceVersion) == 0);
	static_assert(sizeof(TrampolineInterface) == 24);

	struct MenuInterface
	{
		std::uint32_t interfaceVersion;
		std::uint32_t padding;
		void (*addMenuCallback)(MenuCallback callback);
		void (*reservedEntry)();
	};
	static_assert(offsetof(MenuInterface, interfaceVersion) == 0);
	static_assert(offsetof(MenuInterface, addMenuCallback) == 8);
	static_assert(sizeof(MenuInterface) == 24);

	struct Message
	{
		const char* sender;
		std::uint32_t type;
		std::uint32_t dataLength;
		void* data;
	};
	static_assert(offsetof(Message, type) == 8);
	static_assert(sizeof(Message) == 24);

	// What the plugin exports as SFSEPlugin_Version, read by the host.
	struct PluginVersionRecord
	{
		std::uint32_t recordVersion;
		std::uint32_t pluginVersion;
		char pluginName[256];
		char authorName[256];
		std::uint32_t addressFlags;
		std::uint32_t structureFlags;
		std::uint32_t compatibleGameVersions[16];
		std::uint32_t minimumHostVersion;
		std::uint32_t reservedA;
		std::uint32_t reservedB;
	};
	static_assert(offsetof(PluginVersionRecord, pluginVersion) == 0x004);
	static_assert(offsetof(PluginVersionRecord, pluginName) == 0x008);
	static_assert(offsetof(PluginVersionRecord, authorName) == 0x108);
	static_assert(offsetof(PluginVersionRecord, addressFlags) == 0x208);
	static_assert(offsetof(PluginVersionRecord, structureFlags) == 0x20C);
	static_assert(offsetof(PluginVersionRecord, compatibleGameVersions) == 0x210);
	static_assert(offsetof(PluginVersionRecord, minimumHostVersion) == 0x250);
	static_assert(offsetof(PluginVersionRecord, reservedA) == 0x254);
	static_assert(offsetof(PluginVersionRecord, reservedB) == 0x258);
	static_assert(sizeof(PluginVersionRecord) == 604);

	using LoadFunction = bool (*)(const LoadInterface*);
}
