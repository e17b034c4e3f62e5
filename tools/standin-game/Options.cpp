/*
 * Turns the command line into an Options value, or into an error text at the first argument it
 * cannot take. ParseOptions walks the arguments once, and small lambdas pull a switch's value from
 * the argument after it. Switches that write the same field override one another, the later one
 * winning, while messages, menus, settings and clips pile up. The game version is settled after
 * the walk, since two switches have a say in it. HelpText holds its own list of the switches, so
 * one added to the walk needs a line there too.
 */
#include "Options.h"

#include <cerrno>
#include <cstdlib>
#include <initializer_list>
#include <string_view>
#include <utility>

#include "GameVersions.h"
#include "Output.h"

namespace standin
{
	namespace
	{
		// Reads a whole text as an unsigned 32-bit number. Base 0 takes the C prefixes, so 16,
		// 0x10 and 020 all give 16. The result is nullopt for an empty text, for anything left
		// over after the digits, for a leading minus and for a value that does not fit.
		std::optional<std::uint32_t> ParseNumber(const std::wstring& text)
		{
			// wcstoull reads an empty text as 0 and leaves `end` at the terminator, which the
			// checks below would take for a real 0.
			if (text.empty()) {
				return std::nullopt;
			}
			wchar_t* end = nullptr;
			// wcstoull sets errno on overflow but does not clear it on success, so an older error
			// would otherwise look like its own.
			errno = 0;
			const unsigned long long value = std::wcstoull(text.c_str(), &end, 0);
			// "12ms" stops at the m and fails on `end`; 4294967296 fits the 64-bit value, but the
			// cast would cut it to 0. The minus needs its own check because wcstoull negates
			// instead of refusing: -18446744073709551615 would come out as 1.
			if (errno != 0 || *end != L'\0' || value > 0xFFFFFFFFull || text[0] == L'-') {
				return std::nullopt;
			}
			return static_cast<std::uint32_t>(value);
		}

		// A switch that takes one of a few words: sets `chosen` and says whether the
		// word was one of them.
		template <class Choice>
		bool Choose(const std::optional<std::wstring>& text, Choice& chosen,
			std::initializer_list<std::pair<std::wstring_view, Choice>> choices)
		{
			// Words must match exactly, case included. A missing text matches none, so the
			// caller's one error message serves a missing and an unknown word alike, and `chosen`
			// keeps its old value.
			for (const auto& [word, choice] : choices) {
				if (text && *text == word) {
					chosen = choice;
					return true;
				}
			}
			return false;
		}
	}

	ParseResult ParseOptions(int argc, wchar_t** argv)
	{
		ParseResult result;
		Options& o = result.options;
		// The default lists of messages and menus are not empty, so this flag and menusGiven, not
		// the lists, tell whether the user has given an entry yet.
		bool messagesGiven = false;
		// Kept apart from o.game, which already holds a default, so that the end of the parse can
		// tell a version asked for from that default.
		std::optional<REL::Version> gameVersion;
		bool menusGiven = false;

		// Sets the error and returns a copy of the result. The options read so far stay in it, so
		// they are complete only when `error` is empty.
		auto fail = [&](std::string message) {
			result.error = std::move(message);
			return result;
		};

		for (int i = 1; i < argc; ++i) {
			const std::wstring arg = argv[i];
			const std::string name = Narrow(arg);
			// Takes the next argument and moves `i` onto it, so that the loop's ++i then steps
			// past it. Call it once per value: with --plugin a.dll --steam, a second call would
			// swallow --steam. The text is taken as it is, even when it starts with dashes.
			auto value = [&]() -> std::optional<std::wstring> {
				if (i + 1 >= argc) {
					return std::nullopt;
				}
				return std::wstring(argv[++i]);
			};
			// A missing value and one that is no number both give nullopt, so a caller needs one
			// test. That test asks whether a number is there, not whether it is nonzero: 0 is
			// accepted as a row, a handle or a message type.
			auto number = [&]() -> std::optional<std::uint32_t> {
				auto text = value();
				return text ? ParseNumber(*text) : std::nullopt;
			};
			// The first message switch drops the default message of type 0 and later ones add to
			// the list: --message 3 --message 5 gives 3, 5. It has to run before the push_back, as
			// clearing afterwards would drop the new entry too.
			auto takeMessages = [&] {
				if (!messagesGiven) {
					o.messages.clear();
					messagesGiven = true;
				}
			};
			// Does the same for the default "MainMenu", so that --menu-null alone gives one
			// delivery and not MainMenu followed by a null menu.
			auto takeMenus = [&] {
				if (!menusGiven) {
					o.menus.clear();
					menusGiven = true;
				}
			};

			// Only sets the flag. The walk goes on, so a bad switch after --help still gives an
			// error.
			if (arg == L"--help" || arg == L"-h" || arg == L"/?") {
				o.help = true;
			} else if (arg == L"--plugin") {
				auto path = value();
				if (!path) return fail("--plugin needs a path");
				o.pluginPath = *path;
			} else if (arg == L"--host-release") {
				auto text = value();
				const auto release = text ? ParseVersion(*text) : std::nullopt;
				// A missing value, a text that is no version and a version the release table does
				// not have all end as null here and share the message below.
				o.hostRelease = release ? FindHostRelease(*release) : nullptr;
				if (!o.hostRelease) {
					const auto known = HostReleases();
					return fail("--host-release needs a host release from " + known.front().Text() + " to " + known.back().Text() + " (see --help)");
				}
			} else if (arg == L"--game-version") {
				auto text = value();
				gameVersion = text ? ParseVersion(*text) : std::nullopt;
				if (!gameVersion) return fail("--game-version needs a game version such as 1.15.222");
			} else if (arg == L"--no-plugin") {
				o.loadPlugin = false;
			} else if (arg == L"--steam") {
				o.steam = true;
			} else if (arg == L"--addrlib") {
				auto path = value();
				if (!path) return fail("--addrlib needs a file");
				// The three switches that choose where the address library comes from set one
				// mode, so the last one given decides: --addrlib F --no-addrlib leaves the source
				// set but the mode at none.
				o.addressLibrary = AddressLibraryMode::copy;
				o.addressLibrarySource = *path;
			} else if (arg == L"--no-addrlib") {
				o.addressLibrary = AddressLibraryMode::none;
			} else if (arg == L"--keep-addrlib") {
				o.addressLibrary = AddressLibraryMode::keep;
			} else if (arg == L"--addrlib-as") {
				auto file = value();
				// An empty name is refused because an empty field already means the name the
				// platform calls for.
				if (!file || file->empty()) return fail("--addrlib-as needs a file name");
				o.addressLibraryFileName = *file;
			} else if (arg == L"--no-offset-table-lock") {
				o.offsetTableLock = false;
			} else if (arg == L"--pause-table-at") {
				auto n = number();
				if (!n) return fail("--pause-table-at needs a row number");
				o.pauseTableAt = *n;
			} else if (arg == L"--resume-event") {
				auto event = value();
				if (!event || event->empty()) return fail("--resume-event needs an event name");
				o.resumeEvent = *event;
			} else if (arg == L"--pause-after-unlock") {
				auto n = number();
				if (!n) return fail("--pause-after-unlock needs milliseconds");
				o.pauseAfterUnlock = *n;
			} else if (arg == L"--box-waits-for") {
				auto event = value();
				// An empty name would mean no wait at all, since the message box hook waits only
				// when it has a name.
				if (!event || event->empty()) return fail("--box-waits-for needs an event name");
				o.boxWaitEvent = *event;
			} else if (arg == L"--show-table-lock") {
				o.showTableLock = true;
			} else if (arg == L"--deny-addrlib-lookup") {
				o.denyAddressLibraryLookup = true;
			} else if (arg == L"--null-load") {
				o.nullLoad = true;
			} else if (arg == L"--no-messaging") {
				o.offerMessaging = false;
			} else if (arg == L"--no-trampoline") {
				o.offerTrampoline = false;
			} else if (arg == L"--no-menu") {
				o.offerMenu = false;
			} else if (arg == L"--messaging-version" || arg == L"--trampoline-version" || arg == L"--menu-version" ||
					   arg == L"--plugin-handle" || arg == L"--root-type") {
				// Five switches share this parse and its error text. The last else below takes
				// whatever the condition above lets through without a line of its own, so a switch
				// added to that condition needs one before it, or its number lands in
				// rootTypeWord.
				auto n = number();
				if (!n) return fail(name + " needs an unsigned 32-bit number");
				if (arg == L"--messaging-version") o.messagingVersion = *n;
				else if (arg == L"--trampoline-version") o.trampolineVersion = *n;
				else if (arg == L"--menu-version") o.menuVersion = *n;
				else if (arg == L"--plugin-handle") o.pluginHandle = *n;
				else o.rootTypeWord = *n;
			} else if (arg == L"--refuse-listener") {
				o.refuseListener = true;
			} else if (arg == L"--message") {
				auto n = number();
				if (!n) return fail("--message needs an unsigned 32-bit message type");
				takeMessages();
				o.messages.push_back(*n);
			} else if (arg == L"--no-messages") {
				// Drops the default and adds nothing. After a --message the flag is already set,
				// so the messages given stay; --no-menus works the same way for menus.
				takeMessages();
			} else if (arg == L"--menu-name") {
				auto text = value();
				if (!text) return fail("--menu-name needs a text");
				takeMenus();
				// An empty text is allowed and gives a menu whose name is empty, which is not the
				// null name pointer of --menu-unnamed.
				o.menus.push_back({ MenuDelivery::Kind::named, Narrow(*text) });
			} else if (arg == L"--menu-null") {
				takeMenus();
				o.menus.push_back({ MenuDelivery::Kind::null, {} });
			} else if (arg == L"--menu-unnamed") {
				takeMenus();
				o.menus.push_back({ MenuDelivery::Kind::unnamed, {} });
			} else if (arg == L"--menu-broken-proxy") {
				takeMenus();
				o.menus.push_back({ MenuDelivery::Kind::brokenProxy, {} });
			} else if (arg == L"--menu-unreadable-name") {
				takeMenus();
				o.menus.push_back({ MenuDelivery::Kind::unreadableName, {} });
			} else if (arg == L"--no-menus") {
				takeMenus();
			} else if (arg == L"--menu-proxies") {
				auto n = number();
				// The limit is checked while the number is still unsigned, so 4294967295 is
				// refused before the cast to int.
				if (!n || *n > 2) return fail("--menu-proxies takes 0, 1 or 2");
				o.menuProxies = static_cast<int>(*n);
			} else if (arg == L"--null-store") {
				o.nullStore = true;
			} else if (arg == L"--empty-store") {
				o.emptyStore = true;
			} else if (arg == L"--omit-setting") {
				auto text = value();
				if (!text) return fail("--omit-setting needs a setting name");
				o.omittedSettings.insert(Narrow(*text));
			} else if (arg == L"--missing-clip") {
				auto text = value();
				if (!text) return fail("--missing-clip needs a clip name");
				o.missingClips.insert(Narrow(*text));
			} else if (arg == L"--refuse-remove") {
				auto text = value();
				if (!text) return fail("--refuse-remove needs a clip name");
				o.refusedClips.insert(Narrow(*text));
			} else if (arg == L"--miss-managed") {
				o.missManaged = true;
			} else if (arg == L"--unmanaged") {
				o.unmanaged = true;
			} else if (arg == L"--restore-settings") {
				o.restoreSettings = true;
			} else if (arg == L"--throw-in") {
				auto text = value();
				if (!text) return fail("--throw-in needs readmember, callmethod or release");
				// Each word sets its own flag and clears no other, so --throw-in release
				// --throw-in callmethod leaves both set.
				if (*text == L"readmember") o.throwInReadMember = true;
				else if (*text == L"callmethod") o.throwInCallMethod = true;
				else if (*text == L"release") o.throwInRelease = true;
				else return fail("--throw-in takes readmember, callmethod or release");
			} else if (arg == L"--raise") {
				if (!Choose(value(), o.raiseKind, { { L"cxx", RaiseKind::cxx }, { L"msvc", RaiseKind::msvc }, { L"access", RaiseKind::access } }))
					return fail("--raise takes cxx, msvc or access");
			} else if (arg == L"--menu-catch") {
				if (!Choose(value(), o.menuCatch, { { L"cxx", MenuCatch::cxx }, { L"seh", MenuCatch::seh }, { L"none", MenuCatch::none } }))
					return fail("--menu-catch takes cxx, seh or none");
			} else if (arg == L"--reenter-from-removechild") {
				o.reenterFromRemoveChild = true;
			} else if (arg == L"--null-root-access") {
				o.nullRootAccess = true;
			} else if (arg == L"--summary") {
				o.summary = true;
			} else if (arg == L"--hang-at") {
				if (!Choose(value(), o.hangAt, { { L"load", HangAt::load }, { L"menu", HangAt::menu }, { L"table", HangAt::table } }))
					return fail("--hang-at takes load, menu or table");
			} else {
				// Bare words end here too, as a value is only ever taken from the argument right
				// after its switch: --menu-null Foo fails on Foo.
				return fail("unknown switch " + name + " (see --help)");
			}
		}
		if (gameVersion || o.hostRelease) {
			o.gameAsked = true;
			// Without a game version only a non-null hostRelease can have led here, so it can be
			// dereferenced.
			o.game = gameVersion ? *gameVersion : o.hostRelease->game;
		}
		return result;
	}

	std::string HelpText()
	{
		// The releases from the release table, so that a release added there is in
		// the help too.
		std::string text = R"(standin-game: a stand-in for the game and its script-extender host.

It writes an address library for itself below the current folder, loads the
plugin DLL, calls SFSEPlugin_Load with its own host records, delivers host
messages and menus, and reports every call the plugin makes and what changed
in its game records. Output lines start with a fixed prefix (see README.md).

Game and host release
  --host-release R         judge the plugin's record as host release R ({releases}) does,
                           and run as the one game version it runs; needs --steam
  --game-version V         run as game version V (such as 1.15.222); with --host-release,
                           instead of the game the release was made for: the host judges
                           the plugin on V (its trace line says game=V made-for=...)
                           Either one starts a copy of the stand-in, Starfield.exe in the
                           current folder, whose version resource holds that version.

Plugin and platform
  --plugin PATH            plugin DLL to load (default: quiet-lobby-kit.dll next to the EXE)
  --no-plugin              load no plugin; only set up the game and report
  --steam                  load the stand-in steam_api64.dll first (Steam platform)

Address library (Data\SFSE\Plugins below the current folder)
  (default)                write the stand-in's own file: versionlib-1-7-36-0-1.bin,
                           or versionlib-1-7-36-0.bin with --steam
  --addrlib FILE           copy FILE into place instead
  --keep-addrlib           leave a file already in place; write ours only if none is there
  --no-addrlib             write no file
  --addrlib-as NAME        use NAME as the file name in Data\SFSE\Plugins
  --deny-addrlib-lookup    the plugin's look at whether an address library file is there
                           fails with access denied, as when a folder's permissions or an
                           antivirus refuse it

Shared offset table (the plugin's, shared by every game of the session)
  --no-offset-table-lock   take no offset-table lock: the test that starts the run holds it
  --pause-table-at N       stop the plugin's first write into the memory page of a table it
                           builds that holds row N, until --resume-event is set (60 s at most)
  --resume-event NAME      the named event that ends the pause
  --pause-after-unlock MS  the plugin's thread sleeps MS ms right after each mutex it releases
  --show-table-lock        print each named mutex the plugin makes
  --box-waits-for NAME     a captured message box stays open until the named event is set
                           (60 s at most), as for a player who has not closed it yet

Host records
  --null-load              call SFSEPlugin_Load with a null load record
  --no-messaging           offer no messaging interface (id 1)
  --no-trampoline          offer no trampoline interface (id 2)
  --no-menu                offer no menu interface (id 3)
  --messaging-version N    interface version the messaging record reports (default 1)
  --trampoline-version N   interface version the trampoline record reports (default 1)
  --menu-version N         interface version the menu record reports (default 1)
  --plugin-handle N        the handle the host gives the plugin (default 7)
  --refuse-listener        the register-listener entry returns false

Messages (after SFSEPlugin_Load returns, to listeners for the sender "SFSE")
  --message N              deliver a message of type N (repeatable; default: one of type 0)
  --no-messages            deliver no message

Menus (after the messages, to every menu callback, in the order given)
  --menu-catch HOW         how each callback is called: cxx (in a C++ try block, the
                           default), seh (in a frame-based handler that takes every
                           exception and unwinds to itself, as the game's catch does) or
                           none (an exception that leaves it ends the process)
  --menu-name TEXT         a menu record named TEXT (repeatable; default: one "MainMenu")
  --menu-null              a null menu pointer
  --menu-unnamed           a menu record whose name pointer is null
  --menu-broken-proxy      a menu whose name entry is a proxy with a null link
  --menu-unreadable-name   a menu whose name pointer leads where no one may read (0x100):
                           the plugin faults reading it, for the crash report
  --no-menus               hand over no menu
  --menu-proxies N         proxies in front of each menu name's text: 0, 1 or 2 (default 1)

Game
  --null-store             the settings store variable (id 885862) holds null
  --empty-store            the settings store's list is empty
  --omit-setting NAME      leave every setting of that exact name out (repeatable)
  --missing-clip NAME      the root object has no child NAME (repeatable)
  --refuse-remove NAME     removeChild answers false for the child NAME and keeps it (repeatable)
  --miss-managed           a ReadMember miss still fills the value, managed
  --unmanaged              ReadMember fills values without the managed bit 0x40
  --restore-settings       put the four edited settings back as they were before each message,
                           so every message's edits show in its settings-after-message line
  --throw-in FUNCTION      readmember, callmethod or release fails with the --raise kind
                           (repeatable); readmember first fills the value of a clip it finds
  --raise KIND             what a failing function raises: cxx (std::runtime_error, the
                           default), msvc (the game's C++ exception 0xE06D7363) or access
                           (an access violation by a write to an unmapped address)
  --reenter-from-removechild
                           the first removeChild hands the menu callbacks a new main menu
                           before it removes its child, in a frame-based handler as with
                           --menu-catch seh; --throw-in then fails only in that inner call
  --null-root-access       the menus' root value has a null object_access
  --root-type N            type word of the menus' root value (default 0x0A)

Output
  --summary                end with "summary:" lines: each main menu element before and
                           after, and the settings entry (or fallback) that decided it
  --hang-at STAGE          spin for ever at full CPU at load (before the plugin is loaded),
                           menu (before the first menu) or table (at the plugin's first
                           write into an offset table it builds, holding its lock), as a
                           game stuck in a loop

  --help                   this text

Exit code: what the plugin ended the process with, else 0 after a full run;
2 for a bad command line, 4 when the plugin cannot be loaded or lacks an export,
5 when the address library cannot be put in place, 6 when the host release
refuses the platform (no --steam) or the game cannot be started; for an
exception no frame takes, its code, after "crash:" lines that give its place
and its callers as MODULE+0xOFFSET.
)";
		// The range shown is the table's first and last entry, so the table must not be empty, and
		// it has to run from the lowest release to the highest for the text to hold.
		const auto known = HostReleases();
		const std::string_view placeholder = "{releases}";
		// The literal has to contain the placeholder: without it find gives npos, and replace
		// throws std::out_of_range. Only the first occurrence is filled in.
		text.replace(text.find(placeholder), placeholder.size(), known.front().Text() + " to " + known.back().Text());
		return text;
	}
}
