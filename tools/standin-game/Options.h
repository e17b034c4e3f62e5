#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "REL/Version.h"

namespace standin
{
	struct HostRelease;

	enum class AddressLibraryMode
	{
		generate,  // write the stand-in's own file
		copy,      // copy a given file into place
		keep,      // leave an existing file, write ours only when none is there
		none,      // write nothing
	};

	struct MenuDelivery
	{
		enum class Kind
		{
			named,        // a menu record whose name is `name`
			null,         // a null menu pointer
			unnamed,      // a menu record whose name pointer is null
			brokenProxy,  // a name entry that is a proxy with a null link
			unreadableName,  // a name pointer to memory no one may read: the plugin faults there
		};
		Kind kind = Kind::named;
		std::string name;
	};

	/// What a movie function raises when asked to fail.
	enum class RaiseKind
	{
		cxx,     // a C++ throw of the plugin's own runtime (std::runtime_error)
		msvc,    // the game's C++ exception: code 0xE06D7363 with Microsoft's parameters
		access,  // an access violation, by a write to an unmapped address
	};

	/// How the host's side calls a menu callback.
	enum class MenuCatch
	{
		cxx,   // inside a C++ try block of the stand-in's own runtime
		seh,   // inside a frame-based handler that takes every exception and unwinds to itself
		none,  // with nothing that takes an exception: one that leaves the callback ends the process
	};

	/// Where the game stops for ever, when asked to hang.
	enum class HangAt
	{
		nowhere,
		load,  // before the plugin is loaded
		menu,  // before the first menu is handed over
		table,  // at the plugin's first write into an offset table it builds
	};

	struct Options
	{
		bool help = false;

		// The game version the stand-in is: its executable's product version, what
		// the host reports to the plugin and what its address library is for.
		REL::Version game{ 1, 7, 36, 0 };
		bool gameAsked = false;  // --game-version or --host-release: run as a game of that version
		// The host release whose checks decide whether the plugin loads; null: the
		// stand-in's own host, which loads every plugin.
		const HostRelease* hostRelease = nullptr;

		std::wstring pluginPath;  // empty: quiet-lobby-kit.dll next to the EXE
		bool loadPlugin = true;
		bool steam = false;

		AddressLibraryMode addressLibrary = AddressLibraryMode::generate;
		std::wstring addressLibrarySource;
		std::wstring addressLibraryFileName;  // empty: the name the platform calls for
		bool offsetTableLock = true;          // false: the test that starts the run holds it
		std::optional<std::uint32_t> pauseTableAt;
		std::wstring resumeEvent;
		std::optional<std::uint32_t> pauseAfterUnlock;  // milliseconds
		bool showTableLock = false;
		bool denyAddressLibraryLookup = false;
		std::wstring boxWaitEvent;  // empty: a captured box closes at once

		bool nullLoad = false;
		bool offerMessaging = true;
		bool offerTrampoline = true;
		bool offerMenu = true;
		std::uint32_t messagingVersion = 1;
		std::uint32_t trampolineVersion = 1;
		std::uint32_t menuVersion = 1;
		std::uint32_t pluginHandle = 7;
		bool refuseListener = false;

		std::vector<std::uint32_t> messages{ 0 };
		std::vector<MenuDelivery> menus{ MenuDelivery{ MenuDelivery::Kind::named, "MainMenu" } };
		int menuProxies = 1;

		bool nullStore = false;
		bool emptyStore = false;
		std::set<std::string> omittedSettings;
		std::set<std::string> missingClips;
		std::set<std::string> refusedClips;
		bool missManaged = false;
		bool unmanaged = false;
		bool restoreSettings = false;
		bool throwInReadMember = false;
		bool throwInCallMethod = false;
		bool throwInRelease = false;
		// The first removeChild hands the menu callbacks another main menu before it
		// removes its child, and takes what that inner call lets out; --throw-in then
		// fails only inside it.
		bool reenterFromRemoveChild = false;
		RaiseKind raiseKind = RaiseKind::cxx;
		MenuCatch menuCatch = MenuCatch::cxx;
		bool nullRootAccess = false;
		std::uint32_t rootTypeWord = 0x0A;

		bool summary = false;
		HangAt hangAt = HangAt::nowhere;
	};

	/// \brief Options from the command line, or an error text for the user.
	struct ParseResult
	{
		Options options;
		std::optional<std::string> error;
	};

	[[nodiscard]] ParseResult ParseOptions(int argc, wchar_t** argv);

	[[nodiscard]] std::string HelpText();
}
