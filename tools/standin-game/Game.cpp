/*
 * Models a game inside one process-wide World: a linked list of settings, a movie root with named
 * children, and the menu records handed to the plugin. Build fills it from the options and has to
 * run before the other functions, since they read the options through World. The plugin then
 * reaches the settings through an exported pointer variable and the movie through the extern "C"
 * functions, which print a "game:" line for a call and count or change what it touched. Copies
 * taken while building are later compared with the live state, and PrintReport prints the
 * differences as "report:" lines.
 */
#include "Game.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>

#include <fmt/format.h>
#include <windows.h>

#include "GameVersions.h"
#include "Host.h"
#include "Output.h"

// The variable that identifier 885862 names: the game keeps a pointer to its
// settings store here, and the plugin reads the pointer through the variable's
// address. Its neighbours in the address library lead to this trap instead.
extern "C" {
standin::game::SettingsStore* standin_settings_store_variable = nullptr;
// Starts out null, so a plugin that reads this variable instead of its neighbour gets no store.
standin::game::SettingsStore* standin_trap_store_variable = nullptr;
}

namespace standin::game
{
	namespace
	{
		constexpr std::uint64_t kObjectMagic = 0x4A424F2D4E495453ull;  // "STIN-OBJ"

		// A movie object: the root or one of its children. The plugin only passes
		// pointers to these back to the game functions.
		struct DisplayObject
		{
			std::uint64_t magic = kObjectMagic;
			std::string name;
			// Pointers without ownership: World::children owns the objects. Erasing one here takes
			// it off the stage but leaves it alive, so a release that comes after removeChild can
			// still be matched and counted.
			std::vector<DisplayObject*> children;
			int fetched = 0;
			// The part of fetched that carried the managed bit and so needs a release; in a
			// balanced run released ends up equal to it.
			int fetchedManaged = 0;
			int released = 0;
		};

		struct TargetSetting
		{
			const char* name;
			// Tells ReportTarget how to read the 64-bit value: 'u' is the low 32 bits, 'b' the low
			// byte, and 's' a pointer to text.
			char kind;
		};

		// BuildSettings adds these by index, with a value that suits each kind, so the order here
		// and the indexes there must change together. A name added here alone is reported as
		// absent.
		constexpr TargetSetting kTargets[] = {
			{ "uMainMenuDelayBeforeAllowSkip:General", 'u' },
			{ "bPreloadIntroSequence:General", 'b' },
			{ "sIntroSequence:General", 's' },
			{ "bEnableMessageOfTheDay:General", 'b' },
		};

		// The game's number is the low half, 0x1388 = 5000. A plugin that writes eight bytes
		// instead of four wipes the upper half, which shows in the bytes-after field.
		constexpr std::uint64_t kDelayValue = 0xA5A5A5A5'00001388ull;  // 5000 ms behind a sentinel
		// Only the low byte, 01, is the flag. The rest is filler that shows a write wider than one
		// byte.
		constexpr std::uint64_t kTrueValue = 0x5A5A5A5A'5A5A5A01ull;
		// Also reads as true, but its filler differs from kTrueValue, so the printed bytes tell a
		// duplicate from the real setting.
		constexpr std::uint64_t kDuplicateTrueValue = 0x3C3C3C3C'3C3C3C01ull;
		constexpr std::size_t kTextGuard = 16;

		// A text owned by the game, with guard bytes on both sides so that a write
		// through the old pointer, or past its end, shows in the report.
		struct GameText
		{
			std::vector<char> buffer;
			std::vector<char> original;

			// For "en" the buffer holds 16 guard bytes, 'e', 'n', a zero and 16 more guard bytes,
			// 35 in all, and text() points at offset 16. The buffer must not be resized
			// afterwards, because the setting entry keeps that raw pointer.
			explicit GameText(std::string_view text)
			{
				buffer.assign(kTextGuard, '\xEE');
				buffer.insert(buffer.end(), text.begin(), text.end());
				buffer.push_back('\0');
				buffer.insert(buffer.end(), kTextGuard, '\xEE');
				original = buffer;
			}
			[[nodiscard]] char* text() { return buffer.data() + kTextGuard; }
			// Compares the text as well as the guards, so overwriting the characters in place
			// counts as damage even when it stays within the old length.
			[[nodiscard]] bool intact() const { return buffer == original; }
		};

		// The parts sit on the heap because list nodes and entries hold raw pointers to them,
		// while World::settings moves its slots whenever it grows.
		struct SettingSlot
		{
			std::unique_ptr<SettingEntry> entry;
			// A short std::string keeps its characters inside the object itself, so one held
			// directly in the slot would leave entry->name dangling after a move.
			std::unique_ptr<std::string> name;  // null for a nameless setting
			std::unique_ptr<GameText> text;     // for s settings
			SettingEntry before{};
		};

		struct MenuSlot
		{
			// On the heap so that the pointer MakeMenu returns stays valid when later menus make
			// the vector grow.
			std::unique_ptr<GameMenu> menu;
			std::vector<std::unique_ptr<std::uint8_t[]>> pool;  // its string pool entries
			std::vector<std::vector<std::uint8_t>> poolBefore;
			// Runs parallel to pool and poolBefore: an array held by unique_ptr does not know its
			// own length, and the report needs it for the comparison.
			std::vector<std::size_t> poolSizes;
			GameMenu before{};
			MenuDelivery delivery;
		};

		struct World
		{
			// Points at the caller's object, which must therefore outlive every use of World. It
			// is null until Build has run.
			const Options* options = nullptr;
			std::unique_ptr<SettingsStore> store;
			SettingsStore storeBefore{};
			std::vector<SettingSlot> settings;
			// Holds every node but the first, which is part of the store: nodes[0] belongs to
			// settings[1], nodes[1] to settings[2], and so on.
			std::vector<std::unique_ptr<SettingListNode>> nodes;
			std::vector<SettingListNode> nodesBefore;

			MovieObjectAccess rootAccess{ kObjectMagic, "root" };
			DisplayObject root;
			std::vector<std::unique_ptr<DisplayObject>> children;
			std::vector<std::string> childrenBefore;
			DisplayObject ghost;  // what a miss fills in with --miss-managed

			std::vector<MenuSlot> menus;

			// Each managed value ReadMember filled, by the value's address: the plugin's
			// own record on its stack, so the inner and the outer value of a re-entered
			// call are told apart.
			struct Fetch
			{
				// Serves as a key and is not read through, since the plugin's stack record may be
				// gone by the time of the report.
				const MovieValue* value;
				const DisplayObject* object;
				int released = 0;
			};
			// Adding an element can move the others, so a pointer from FetchOf must not be kept
			// across a call into the plugin.
			std::vector<Fetch> fetches;
			// Stays set once the inner call is over, so neither a nested nor a later removeChild
			// starts another round. inReentry is cleared again, as it marks only the time the
			// inner call runs.
			bool reentered = false;  // the first removeChild has called the plugin again
			bool inReentry = false;  // and that inner call is running
		};

		World& TheWorld()
		{
			static World world;
			return world;
		}

		// Compares addresses without reading through them, so a wild pointer from the plugin is
		// printed as "unknown" and causes no fault.
		std::string AccessLabel(const MovieObjectAccess* access)
		{
			if (!access) {
				return "null";
			}
			return access == &TheWorld().rootAccess ? "root" : "unknown";
		}

		std::string ObjectLabel(const void* data)
		{
			World& world = TheWorld();
			if (!data) {
				return "null";
			}
			if (data == &world.root) {
				return "root";
			}
			if (data == &world.ghost) {
				return "ghost";
			}
			// Searches the owning list rather than root.children, so a child that has already been
			// removed still gets its name in the output.
			for (const auto& child : world.children) {
				if (data == child.get()) {
					return Quote(child->name);
				}
			}
			return "unknown";
		}

		// Finds the ghost and the children, removed ones included, but not the root: releasing a
		// value that refers to the root is logged without being counted.
		DisplayObject* FindObject(const void* data)
		{
			World& world = TheWorld();
			if (data == &world.ghost) {
				return &world.ghost;
			}
			for (const auto& child : world.children) {
				if (data == child.get()) {
					return child.get();
				}
			}
			return nullptr;
		}

		// The latest fetch into that value, or null.
		World::Fetch* FetchOf(const MovieValue* value)
		{
			auto& fetches = TheWorld().fetches;
			// Newest first, because the plugin's stack can place a later value at the address of
			// an earlier one, and a release then belongs to the later.
			for (auto it = fetches.rbegin(); it != fetches.rend(); ++it) {
				if (it->value == value) {
					return &*it;
				}
			}
			return nullptr;
		}

		// Whether a function asked to fail fails now: with a re-entered call, only inside it.
		bool FailsNow(bool asked)
		{
			const World& world = TheWorld();
			// With throwInRelease and reenterFromRemoveChild both set, the outer call's releases
			// succeed and those made while inReentry is true fail. Without re-entry, the request
			// alone decides.
			return asked && (!world.options->reenterFromRemoveChild || world.inReentry);
		}

		// A value as the plugin makes it new: every field zero, padding aside.
		bool IsNewValue(const MovieValue* value)
		{
			return value->head[0] == 0 && value->head[1] == 0 && value->objectAccess == nullptr &&
			       value->typeWord == 0 && value->objectData == nullptr && value->tail == 0;
		}

		std::string ByteFlag(std::uint8_t flag)
		{
			return std::to_string(static_cast<unsigned>(flag));
		}

		// A given text takes precedence over value. An omitted name drops every setting of exactly
		// that name, so its duplicate further down goes too and cannot stand in for it.
		void AddSetting(World& world, const char* name, std::uint64_t value, const char* text = nullptr)
		{
			if (name && world.options->omittedSettings.contains(name)) {
				return;
			}
			SettingSlot slot;
			slot.entry = std::make_unique<SettingEntry>();
			// Repeats one hex digit, picked by position: the first entry gets all 1s, the
			// fourteenth all Es, the fifteenth all 1s again. Neighbours thus differ, and an entry
			// copied over the next one shows.
			slot.entry->header = 0x1111111111111111ull * (1 + world.settings.size() % 14);
			slot.entry->extra = 0xC3C3C3C3C3C3C3C3ull;
			if (name) {
				slot.name = std::make_unique<std::string>(name);
				slot.entry->name = slot.name->c_str();
			}
			if (text) {
				slot.text = std::make_unique<GameText>(text);
				slot.entry->value = reinterpret_cast<std::uintptr_t>(slot.text->text());
			} else {
				slot.entry->value = value;
			}
			world.settings.push_back(std::move(slot));
		}

		// Covers from up to but not including to, so calls with adjoining ranges produce no name
		// twice. Index 6 picks 's' and, being divisible by 3, becomes "sFillerSetting006:General".
		void AddFiller(World& world, int from, int to)
		{
			static constexpr char kKinds[] = "bchiufsraBUx1";
			for (int i = from; i < to; ++i) {
				// Subtracting one leaves out the string's closing zero, which would otherwise give
				// a name that starts with a terminator.
				const char kind = kKinds[i % (sizeof(kKinds) - 1)];
				const std::string name = fmt::format("{}FillerSetting{:03}:{}", kind, i, i % 3 == 0 ? "General" : "Interface");
				if (kind == 's') {
					AddSetting(world, name.c_str(), 0, "Filler.txt");
				} else {
					// The low half is the index, so index 7 holds 0x7E7E7E7E00000007 and a changed
					// value can be traced to its setting.
					AddSetting(world, name.c_str(), 0x7E7E7E7E'00000000ull | static_cast<std::uint64_t>(i));
				}
			}
		}

		// The order matters: all settings are added first, then linked, then copied for later
		// comparison, and the store is published last. A copy taken before linking would make the
		// untouched list look changed.
		void BuildSettings(World& world)
		{
			world.store = std::make_unique<SettingsStore>();
			// The known pattern makes a stray write to an unused part of the store show up in the
			// whole-store comparison of ReportSettings.
			std::memset(world.store->unused, 0xCD, sizeof(world.store->unused));
			world.store->tail = 0xCDCDCDCDCDCDCDCDull;

			if (!world.options->emptyStore) {
				AddSetting(world, "sLanguage:General", 0, "en");
				AddSetting(world, "bAlwaysActive:General", kTrueValue);
				AddSetting(world, nullptr, 0x6E6F6E616D650000ull);  // a setting without a name
				AddFiller(world, 0, 40);

				// Near misses come before the real settings, so a lookup that matches
				// too loosely finds one of them first.
				AddSetting(world, "uMainMenuDelayBeforeAllowSkip", 0xA5A5A5A5'00000BB8ull);
				// The low halves count from 3000 to 3004 over the five near misses of this name,
				// so the value a plugin picked up tells which loose match it made: no section,
				// wrong case, too long or too short.
				AddSetting(world, "umainmenudelaybeforeallowskip:general", 0xA5A5A5A5'00000BB9ull);
				AddSetting(world, "UMAINMENUDELAYBEFOREALLOWSKIP:GENERAL", 0xA5A5A5A5'00000BBAull);
				AddSetting(world, "uMainMenuDelayBeforeAllowSkip:GeneralX", 0xA5A5A5A5'00000BBBull);
				AddSetting(world, "uMainMenuDelayBeforeAllowSkip:Genera", 0xA5A5A5A5'00000BBCull);
				AddSetting(world, "bPreloadIntroSequence", kTrueValue);
				AddSetting(world, "bpreloadintrosequence:general", kTrueValue);
				AddSetting(world, "bPreloadIntroSequence:GeneralX", kTrueValue);
				AddSetting(world, "sIntroSequence", 0, "Decoy-no-section.bk2");
				AddSetting(world, "SINTROSEQUENCE:GENERAL", 0, "Decoy-upper.bk2");
				AddSetting(world, "sIntroSequence:GeneralX", 0, "Decoy-longer.bk2");
				AddSetting(world, "sIntroSequence:Genera", 0, "Decoy-shorter.bk2");
				AddSetting(world, "bEnableMessageOfTheDay", kTrueValue);
				AddSetting(world, "BENABLEMESSAGEOFTHEDAY:GENERAL", kTrueValue);
				AddSetting(world, "bEnableMessageOfTheDay:GeneralX", kTrueValue);
				AddSetting(world, nullptr, kTrueValue);
				AddFiller(world, 40, 80);

				AddSetting(world, kTargets[0].name, kDelayValue);
				AddFiller(world, 80, 100);
				AddSetting(world, kTargets[1].name, kTrueValue);
				AddSetting(world, kTargets[2].name, 0, "Intro.bk2");
				AddFiller(world, 100, 130);
				AddSetting(world, kTargets[3].name, kTrueValue);
				AddFiller(world, 130, 170);

				// The same names again further down, with other values: the one
				// nearer the head of the list is the game's.
				AddSetting(world, kTargets[0].name, 0xA5A5A5A5'00002710ull);
				AddSetting(world, kTargets[1].name, kDuplicateTrueValue);
				AddSetting(world, kTargets[2].name, 0, "Duplicate.bk2");
				AddSetting(world, kTargets[3].name, kDuplicateTrueValue);
				AddFiller(world, 170, 200);
			}

			// The head node lives inside the store; the rest are records of their own.
			SettingListNode* previous = nullptr;
			// The list follows the order in which the settings were added, which is what puts near
			// misses ahead of the real settings and duplicates behind them. In an empty store this
			// loop does nothing and the head node names no setting.
			for (auto& slot : world.settings) {
				SettingListNode* node = nullptr;
				if (!previous) {
					node = &world.store->settings;
				} else {
					// Each node is its own allocation, because previous->next must stay valid
					// while the vector grows.
					world.nodes.push_back(std::make_unique<SettingListNode>());
					node = world.nodes.back().get();
					previous->next = node;
				}
				node->setting = slot.entry.get();
				node->next = nullptr;
				previous = node;
			}

			for (auto& slot : world.settings) {
				slot.before = *slot.entry;
			}
			for (const auto& node : world.nodes) {
				world.nodesBefore.push_back(*node);
			}
			world.storeBefore = *world.store;
			// With nullStore the store is still built and kept, so the report can compare it
			// although the plugin is shown no store.
			standin_settings_store_variable = world.options->nullStore ? nullptr : world.store.get();
		}

		void BuildMovie(World& world)
		{
			static constexpr const char* kChildren[] = {
				"Background_mc", "BethesdaLogo_mc", "MenuList_mc", "GameLogo_mc",
				"VersionText_tf", "ButtonBar_mc", "MessageOfTheDay_mc",
			};
			world.root.name = "root";
			world.ghost.name = "ghost";
			for (const char* name : kChildren) {
				// A missing clip is left out of childrenBefore as well, so the report does not
				// count it as removed by the plugin.
				if (world.options->missingClips.contains(name)) {
					continue;
				}
				auto child = std::make_unique<DisplayObject>();
				child->name = name;
				world.root.children.push_back(child.get());
				// Names are recorded rather than pointers, so the starting list stays as it was
				// whatever is erased from root.children.
				world.childrenBefore.push_back(name);
				world.children.push_back(std::move(child));
			}
		}

		std::string Bytes(std::uint64_t value)
		{
			return Hex(value, 16);
		}

		std::string ChildList(const std::vector<std::string>& names)
		{
			std::string line;
			// The space goes in front of each name, so an empty list leaves just the label of the
			// report line.
			for (const auto& name : names) {
				line += ' ';
				line += Quote(name);
			}
			return line;
		}

		bool SameEntryApartFromValue(const SettingEntry& a, const SettingEntry& b)
		{
			// The names are compared as pointers: an entry pointed at another copy of the same
			// text counts as changed.
			return a.header == b.header && a.extra == b.extra && a.name == b.name;
		}

		void ReportTarget(const World& world, const TargetSetting& target)
		{
			const SettingSlot* slot = nullptr;
			for (const auto& candidate : world.settings) {
				// Matches the game's own copy of the name, not entry->name, so the setting is
				// found even if the plugin has altered the entry. The first match wins, as it does
				// in the game's list.
				if (candidate.name && *candidate.name == target.name) {
					slot = &candidate;
					break;
				}
			}
			if (!slot) {
				PrintLine(fmt::format("report: setting name={} absent", Quote(target.name)));
				return;
			}
			const SettingEntry& before = slot->before;
			const SettingEntry& now = *slot->entry;
			std::string values;
			switch (target.kind) {
			case 'u':
				values = fmt::format("before={} after={}", static_cast<std::uint32_t>(before.value), static_cast<std::uint32_t>(now.value));
				break;
			case 'b':
				values = fmt::format("before={} after={}", (before.value & 0xFF) != 0, (now.value & 0xFF) != 0);
				break;
			default: {
				const auto* oldText = reinterpret_cast<const char*>(before.value);
				// This is whatever pointer the plugin stored, so its text must still be alive and
				// zero-terminated when the report runs.
				const auto* newText = reinterpret_cast<const char*>(now.value);
				// The pointer and old-text fields tell two kinds of edit apart: a new pointer
				// gives "changed" and "intact", while writing over the old characters gives "same"
				// and "damaged".
				values = fmt::format("before={} after={} pointer={} old-text={}", QuoteOrNull(oldText), QuoteOrNull(newText),
					before.value == now.value ? "same" : "changed", slot->text->intact() ? "intact" : "damaged");
			}
			}
			PrintLine(fmt::format("report: setting name={} kind={} {} bytes-before={} bytes-after={} entry={}", Quote(target.name),
				target.kind, values, Bytes(before.value), Bytes(now.value),
				SameEntryApartFromValue(before, now) ? "intact" : "changed"));
		}

		void ReportSettings(const World& world)
		{
			PrintLine(fmt::format("report: store variable={} list-head={}",
				standin_settings_store_variable == world.store.get() ? "store" : "null",
				world.options->emptyStore ? "empty" : "filled"));
			for (const auto& target : kTargets) {
				ReportTarget(world, target);
			}

			// Every other setting must come through untouched, including the near
			// misses and the duplicates, and so must the list itself.
			bool firstSeen[std::size(kTargets)] = {};
			int others = 0;
			int changed = 0;
			for (std::size_t i = 0; i < world.settings.size(); ++i) {
				const auto& slot = world.settings[i];
				bool isTarget = false;
				for (std::size_t t = 0; t < std::size(kTargets); ++t) {
					// The first entry of a target's name is the real one, which ReportTarget has
					// covered. A second one finds firstSeen already set and is checked as an
					// ordinary setting that must not change.
					if (slot.name && *slot.name == kTargets[t].name && !firstSeen[t]) {
						firstSeen[t] = true;
						isTarget = true;
					}
				}
				if (isTarget) {
					continue;
				}
				++others;
				// Needs its own check: text overwritten in place leaves the entry's pointer, and
				// so the entry's bytes, the same.
				const bool textIntact = !slot.text || slot.text->intact();
				if (std::memcmp(&slot.before, slot.entry.get(), sizeof(SettingEntry)) != 0 || !textIntact) {
					++changed;
					PrintLine(fmt::format("report: other-setting-changed index={} name={} bytes-before={} bytes-after={} entry={} text={}",
						i, slot.name ? Quote(*slot.name) : std::string("null"), Bytes(slot.before.value), Bytes(slot.entry->value),
						SameEntryApartFromValue(slot.before, *slot.entry) ? "intact" : "changed", textIntact ? "intact" : "damaged"));
				}
			}
			// The head node is part of the store, so this comparison covers it too; the loop that
			// follows checks the remaining nodes.
			bool listIntact = std::memcmp(&world.storeBefore, world.store.get(), sizeof(SettingsStore)) == 0;
			for (std::size_t i = 0; i < world.nodes.size(); ++i) {
				listIntact = listIntact && world.nodes[i]->setting == world.nodesBefore[i].setting && world.nodes[i]->next == world.nodesBefore[i].next;
			}
			PrintLine(fmt::format("report: other-settings count={} changed={}", others, changed));
			PrintLine(fmt::format("report: store-list {}", listIntact ? "intact" : "changed"));
		}

		void ReportMovie(const World& world)
		{
			std::vector<std::string> after;
			for (const auto* child : world.root.children) {
				after.push_back(child->name);
			}
			PrintLine("report: children-before" + ChildList(world.childrenBefore));
			PrintLine("report: children-after" + ChildList(after));
			auto releaseLine = [](const DisplayObject& object, const std::string& label) {
				// Objects that were neither fetched nor released get no line. One released without
				// a fetch does get a line, which exposes a stray release.
				if (object.fetched == 0 && object.released == 0) {
					return;
				}
				PrintLine(fmt::format("report: release child={} fetched={} fetched-managed={} released={}", label, object.fetched,
					object.fetchedManaged, object.released));
			};
			for (const auto& child : world.children) {
				releaseLine(*child, Quote(child->name));
			}
			releaseLine(world.ghost, "ghost");
			if (world.options->reenterFromRemoveChild) {
				// Fetches are numbered in the order ReadMember filled them, which separates the
				// outer value from the inner one even when both name the same child. Ghost fetches
				// are not recorded here, so they appear only in the release line above.
				for (std::size_t i = 0; i < world.fetches.size(); ++i) {
					const auto& fetch = world.fetches[i];
					PrintLine(fmt::format("report: value fetch={} child={} released={}", i + 1, Quote(fetch.object->name), fetch.released));
				}
			}

			// Index 1 is the first menu that had a record. A null delivery adds no slot and so
			// takes no number.
			for (std::size_t i = 0; i < world.menus.size(); ++i) {
				const MenuSlot& slot = world.menus[i];
				bool intact = std::memcmp(&slot.before, slot.menu.get(), sizeof(GameMenu)) == 0;
				for (std::size_t e = 0; e < slot.pool.size(); ++e) {
					intact = intact && std::memcmp(slot.pool[e].get(), slot.poolBefore[e].data(), slot.poolSizes[e]) == 0;
				}
				PrintLine(fmt::format("report: menu index={} record={}", i + 1, intact ? "intact" : "changed"));
			}
		}

		// What the last failing function raised, for the host to compare with what
		// its handler is given.
		RaisedException raised{};

		// The parameters with which Microsoft's runtime raises a C++ exception: a
		// magic number, the thrown object, its throw description and the module
		// base that the description's offsets are taken from.
		struct ThrowDescription
		{
			std::uint32_t attributes;
			std::int32_t destructor;
			std::int32_t forwardCompatibility;
			std::int32_t catchableTypes;
		};
		const ThrowDescription kThrowDescription{};
		const char kThrownObject[] = "stand-in game exception";
		constexpr std::uint32_t kMicrosoftMagic = 0x19930520;
		// No page is mapped there, so a write to it faults.
		volatile std::uintptr_t faultAddress = 0x100;

		// For the msvc and access kinds, raised is filled in before the exception starts, because
		// the handler that compares against it runs before control could come back here.
		[[noreturn]] void Raise(const char* function)
		{
			switch (TheWorld().options->raiseKind) {
			case RaiseKind::msvc:
				// Noncontinuable with four parameters is how the 64-bit runtime raises a C++
				// exception; the fourth is the module base.
				raised = { kGameCxxCode, EXCEPTION_NONCONTINUABLE, 4,
					{ kMicrosoftMagic, reinterpret_cast<std::uintptr_t>(kThrownObject),
						reinterpret_cast<std::uintptr_t>(&kThrowDescription),
						reinterpret_cast<std::uintptr_t>(::GetModuleHandleW(nullptr)) } };
				::RaiseException(raised.code, raised.flags, raised.count, reinterpret_cast<const ULONG_PTR*>(raised.information));
				break;
			case RaiseKind::access: {
				// A real fault: the record is the processor's, a write at that address.
				const std::uintptr_t address = faultAddress;
				// The parameters mirror a processor's access violation record: 1 stands for a
				// write, followed by the address written to.
				raised = { kAccessViolationCode, 0, 2, { 1, address } };
				*reinterpret_cast<volatile int*>(address) = 1;
				break;
			}
			case RaiseKind::cxx:
				break;
			}
			throw std::runtime_error(fmt::format("stand-in {} failed on request", function));
		}
	}

	bool IsRaisedRecord(std::uint32_t code, std::uint32_t flags, std::uint32_t count, const std::uintptr_t* information)
	{
		// The count has to match before the parameters are compared, as it sets how many elements
		// of both arrays are read.
		if (code != raised.code || flags != raised.flags || count != raised.count) {
			return false;
		}
		return std::equal(information, information + count, raised.information);
	}

	void Build(const Options& options)
	{
		World& world = TheWorld();
		// Comes first because the builders that follow read the options through World.
		world.options = &options;
		BuildSettings(world);
		BuildMovie(world);
		PlaceNewGenerationLayout(options);
	}

	// Returns a record that World owns and keeps, or null for a null delivery. The rest of the
	// record is the same for every kind of delivery; only the menu name differs.
	GameMenu* MakeMenu(const MenuDelivery& delivery)
	{
		World& world = TheWorld();
		if (delivery.kind == MenuDelivery::Kind::null) {
			return nullptr;
		}
		MenuSlot slot;
		slot.delivery = delivery;
		slot.menu = std::make_unique<GameMenu>();
		GameMenu& menu = *slot.menu;
		// The unused fields get different fill patterns, so a stray write breaks the comparison
		// with slot.before and a dump shows which field was hit.
		std::memset(menu.unused, 0x4D, sizeof(menu.unused));
		std::memset(menu.unused2, 0x4E, sizeof(menu.unused2));
		menu.tail = 0x4F4F4F4F4F4F4F4Full;
		menu.rootValue.head[0] = 0x5151515151515151ull;
		menu.rootValue.head[1] = 0x5252525252525252ull;
		menu.rootValue.objectAccess = world.options->nullRootAccess ? nullptr : &world.rootAccess;
		menu.rootValue.typeWord = world.options->rootTypeWord;
		menu.rootValue.padding = 0x53535353u;
		menu.rootValue.objectData = &world.root;
		menu.rootValue.tail = 0x5454545454545454ull;

		// Makes one string pool entry just large enough for its text. The returned pointer stays
		// valid after the buffer moves into slot.pool, and after the slot moves into World,
		// because the bytes themselves stay put.
		auto newEntry = [&](std::string_view text) -> PooledStringEntry* {
			const std::size_t size = offsetof(PooledStringEntry, text) + text.size() + 1;
			auto bytes = std::make_unique<std::uint8_t[]>(size);
			// Clearing the buffer supplies the text's closing zero and gives the flags, the link
			// and the padding a defined value before they are set.
			std::memset(bytes.get(), 0, size);
			auto* entry = reinterpret_cast<PooledStringEntry*>(bytes.get());
			entry->unused = 0x5050505050505050ull;
			entry->unused2 = 0x50505050u;
			std::memset(entry->unused3, 0x50, sizeof(entry->unused3));
			std::memcpy(entry->text, text.data(), text.size());
			slot.pool.push_back(std::move(bytes));
			slot.poolSizes.push_back(size);
			return entry;
		};

		if (delivery.kind == MenuDelivery::Kind::brokenProxy) {
			PooledStringEntry* proxy = newEntry({});
			// Claims to be a proxy but links to nothing, so a reader that follows the link without
			// a null check faults.
			proxy->flags = kProxyFlag | 0x01;
			proxy->linkOrLength = 0;
			menu.menuName = proxy;
		} else if (delivery.kind == MenuDelivery::Kind::named) {
			// The high half of the length word and the other flag bits carry noise:
			// only the low 32 bits and the proxy bit have a meaning.
			PooledStringEntry* target = newEntry(delivery.name);
			// For a name of eight characters the word is 0xDEAD000000000008; a reader that takes
			// all 64 bits as the length gets a huge number.
			target->linkOrLength = 0xDEAD0000'00000000ull | delivery.name.size();
			target->flags = 0x01 | 0x04;
			PooledStringEntry* name = target;
			// Each round puts one more proxy in front: with two, menuName leads to the second
			// proxy, then the first, then the real name. With none, it points at the real name
			// directly. A reader that ignores the proxy bit sees the text "proxy".
			for (int i = 0; i < world.options->menuProxies; ++i) {
				PooledStringEntry* proxy = newEntry("proxy");
				proxy->flags = kProxyFlag | 0x01 | 0x08;
				proxy->linkOrLength = reinterpret_cast<std::uintptr_t>(name);
				name = proxy;
			}
			menu.menuName = name;
		} else if (delivery.kind == MenuDelivery::Kind::unreadableName) {
			// In the first page, which Windows never maps: as a record the game has
			// already freed, it cannot be read.
			menu.menuName = reinterpret_cast<PooledStringEntry*>(std::uintptr_t{ 0x100 });
		}

		// Taken only once the name is in place. The pool copies wait until here too, since flags
		// and links are set after newEntry returns.
		slot.before = menu;
		for (std::size_t e = 0; e < slot.pool.size(); ++e) {
			slot.poolBefore.emplace_back(slot.pool[e].get(), slot.pool[e].get() + slot.poolSizes[e]);
		}
		world.menus.push_back(std::move(slot));
		// Goes through the stored slot, because the local one gave up its menu in the move.
		return world.menus.back().menu.get();
	}

	void RestoreSettingsIfAsked()
	{
		World& world = TheWorld();
		if (!world.options->restoreSettings) {
			return;
		}
		for (auto& slot : world.settings) {
			for (const auto& target : kTargets) {
				// Matches duplicates of a target's name as well as the real setting. Only the
				// value is put back: for a text that is the old pointer, not characters
				// overwritten behind it.
				if (slot.name && *slot.name == target.name) {
					slot.entry->value = slot.before.value;
				}
			}
		}
	}

	void PrintSettingsAfterMessage(std::uint32_t type)
	{
		const World& world = TheWorld();
		// Prints raw 64-bit values, so a text setting shows its pointer: comparing the lines for
		// two messages tells whether the plugin stored a new one in between.
		std::string line = fmt::format("report: settings-after-message type={}", type);
		for (const auto& target : kTargets) {
			const SettingSlot* slot = nullptr;
			for (const auto& candidate : world.settings) {
				if (candidate.name && *candidate.name == target.name) {
					slot = &candidate;
					break;
				}
			}
			line += fmt::format(" {}={}", target.name, slot ? Bytes(slot->entry->value) : std::string("absent"));
		}
		PrintLine(line);
	}

	void PrintReport()
	{
		const World& world = TheWorld();
		ReportSettings(world);
		ReportMovie(world);
	}

	SettingChange EditedSetting(std::string_view name)
	{
		const World& world = TheWorld();
		// Returned with its default values when no setting has that name.
		SettingChange change;
		for (const auto& slot : world.settings) {
			if (!slot.name || *slot.name != name) {
				continue;
			}
			// The first of that name is the game's, as the report has it.
			change.present = true;
			change.before = slot.before.value;
			change.after = slot.entry->value;
			// Only settings built with a text hold a pointer; reading the number of any other kind
			// as one would fault.
			if (slot.text) {
				// Reads the old buffer as it is now, so characters overwritten in place show up in
				// textBefore as well.
				const auto* before = reinterpret_cast<const char*>(slot.before.value);
				const auto* after = reinterpret_cast<const char*>(slot.entry->value);
				change.textBefore = before ? before : "";
				change.textAfter = after ? after : "";
			}
			break;
		}
		return change;
	}

	ChildChange RootChild(std::string_view name)
	{
		const World& world = TheWorld();
		ChildChange change;
		// Compares the recorded starting names with the live list. A removed clip gives before
		// true and after false; one left out by the options gives false for both.
		change.before = std::find(world.childrenBefore.begin(), world.childrenBefore.end(), name) != world.childrenBefore.end();
		change.after = std::any_of(world.root.children.begin(), world.root.children.end(),
			[&](const DisplayObject* child) { return child->name == name; });
		return change;
	}
}

// The game's movie functions. They are called by the plugin through the
// addresses the address library gives for 57291, 57293 and 57289, with the
// platform's calling convention; the one-byte display-object flag is taken as
// a byte so that a value other than 0 or 1 shows as what it is.
extern "C" {
bool standin_read_member(standin::game::MovieObjectAccess* access, void* data, const char* name,
	standin::game::MovieValue* value, std::uint8_t displayObject)
{
	using namespace standin;
	using namespace standin::game;
	World& world = TheWorld();
	// Built before the value is filled, so "new" or "used" describes the record as the plugin
	// passed it in.
	std::string line = fmt::format("game: ReadMember access={} data={} name={} value={} display={}", AccessLabel(access),
		ObjectLabel(data), QuoteOrNull(name), value ? (IsNewValue(value) ? "new" : "used") : "null", ByteFlag(displayObject));
	DisplayObject* found = nullptr;
	// Only direct children of the root are found, and only through the root's own access object;
	// any other combination ends as a miss.
	if (access == &world.rootAccess && data == &world.root && name && value) {
		for (auto* child : world.root.children) {
			if (child->name == name) {
				found = child;
				break;
			}
		}
	}
	const std::uint32_t typeWord = world.options->unmanaged ? kDisplayObjectKind : (kDisplayObjectKind | kManagedBit);
	if (found) {
		value->objectAccess = &world.rootAccess;
		value->typeWord = typeWord;
		value->objectData = found;
		++found->fetched;
		found->fetchedManaged += (typeWord & kManagedBit) ? 1 : 0;
		// Only a managed value holds a reference to give back, so unmanaged ones are not tracked
		// one by one.
		if ((typeWord & kManagedBit) != 0) {
			world.fetches.push_back({ value, found });
		}
		// A failure after the value was filled: the caller holds the reference.
		if (FailsNow(world.options->throwInReadMember)) {
			// Printed before Raise, which does not return; the same holds at the other places that
			// throw.
			PrintLine(line + fmt::format(" -> throws child={} type={}", Quote(found->name), Hex(typeWord, 2)));
			Raise("ReadMember");
		}
		PrintLine(line + fmt::format(" -> found child={} type={}", Quote(found->name), Hex(typeWord, 2)));
		return true;
	}
	if (FailsNow(world.options->throwInReadMember)) {
		PrintLine(line + " -> throws");
		Raise("ReadMember");
	}
	if (world.options->missManaged && value) {
		// A miss that still leaves a reference behind, which only a release gives back.
		value->objectAccess = &world.rootAccess;
		value->typeWord = kManagedBit;
		// The ghost is no child of the root, so its release can be counted without being mistaken
		// for that of a real clip.
		value->objectData = &world.ghost;
		++world.ghost.fetched;
		++world.ghost.fetchedManaged;
		PrintLine(line + fmt::format(" -> missing type={}", Hex(kManagedBit, 2)));
		return false;
	}
	PrintLine(line + " -> missing");
	return false;
}

bool standin_call_method(standin::game::MovieObjectAccess* access, void* data, standin::game::MovieValue* result,
	const char* method, const standin::game::MovieValue* args, std::uint64_t argCount, std::uint8_t displayObject)
{
	using namespace standin;
	using namespace standin::game;
	World& world = TheWorld();
	std::string argument = "none";
	std::string argumentType = "none";
	// The count guards the read of args[0]: a non-null pointer with a count of zero is logged as
	// "none".
	if (args && argCount > 0) {
		argument = ObjectLabel(args[0].objectData);
		argumentType = Hex(args[0].typeWord, 2);
	}
	// The text describes the call as it arrived, but it is printed at the end, so with re-entry
	// the inner call's lines come before this one.
	std::string line = fmt::format("game: CallMethod access={} data={} result={} method={} argc={} arg0={} arg0-type={} display={}",
		AccessLabel(access), ObjectLabel(data), result ? "non-null" : "null", QuoteOrNull(method), argCount, argument,
		argumentType, ByteFlag(displayObject));
	const bool removeChild = access == &world.rootAccess && data == &world.root && method &&
	                         std::string_view(method) == "removeChild" && args && argCount >= 1;
	if (removeChild && world.options->reenterFromRemoveChild && !world.reentered) {
		// The game runs the plugin again while it still uses the value it was given,
		// and looks at that value again once the inner call is over.
		world.reentered = true;
		const MovieValue before = args[0];
		world.inReentry = true;
		// Runs the plugin to completion on this same stack. Its own removeChild comes back into
		// this function, finds reentered set and goes straight on to the removal.
		host::DeliverReenteredMenu();
		world.inReentry = false;
		// Looked up only now, since fetches made by the inner call may have moved the records.
		const auto* fetch = FetchOf(&args[0]);
		const bool intact = args[0].objectAccess == before.objectAccess && args[0].typeWord == before.typeWord &&
		                    args[0].objectData == before.objectData;
		// A released count of 0 means the plugin kept its reference to the outer argument while
		// this call was still using it.
		PrintLine(fmt::format("game: removeChild-resumed arg0={} arg0-type={} value={} released={}", ObjectLabel(args[0].objectData),
			Hex(args[0].typeWord, 2), intact ? "intact" : "changed", fetch ? fetch->released : 0));
	}
	// Stands before the removal, so a call that throws leaves the child on the stage.
	if (FailsNow(world.options->throwInCallMethod)) {
		PrintLine(line + " -> throws");
		Raise("CallMethod");
	}
	if (removeChild) {
		auto& children = world.root.children;
		// Searches by address, and the pointer is not followed unless it is in the list. A child
		// that the inner call already removed is therefore not found, and the outer call returns
		// false.
		const auto it = std::find(children.begin(), children.end(), static_cast<DisplayObject*>(args[0].objectData));
		if (it != children.end() && !world.options->refusedClips.contains((*it)->name)) {
			// Copied before the erase, which invalidates the iterator.
			const std::string removed = (*it)->name;
			children.erase(it);
			PrintLine(line + fmt::format(" -> true removed={}", Quote(removed)));
			return true;
		}
	}
	PrintLine(line + " -> false");
	return false;
}

void standin_release_value(standin::game::MovieObjectAccess* access, standin::game::MovieValue* value, void* data)
{
	using namespace standin;
	using namespace standin::game;
	World& world = TheWorld();
	std::string line;
	if (!value) {
		line = fmt::format("game: ReleaseValue access={} value=null data={}", AccessLabel(access), ObjectLabel(data));
	} else {
		line = fmt::format("game: ReleaseValue access={} value={} data={} type={}", AccessLabel(access),
			ObjectLabel(value->objectData), data == value->objectData ? "match" : "mismatch", Hex(value->typeWord, 2));
		// The release is counted twice over, for the object and for the value it came in, so the
		// report can show both a child's balance and which value of a re-entered call was
		// released.
		if (DisplayObject* object = FindObject(value->objectData)) {
			++object->released;
		}
		if (auto* fetch = FetchOf(value)) {
			++fetch->released;
		}
	}
	// Comes after the counting, so a release that throws still counts as made.
	if (FailsNow(world.options->throwInRelease)) {
		PrintLine(line + " -> throws");
		Raise("ReleaseValue");
	}
	PrintLine(line);
}

// Where the neighbours of the function identifiers lead: a plugin that resolves
// the wrong identifier lands here and the run shows it.
bool standin_trap_function()
{
	standin::PrintLine("game: trap-called");
	return false;
}
}

namespace standin::game
{
	std::vector<PublishedAddress> PublishedAddresses()
	{
		// AddressLibraryPairs subtracts the image base from these addresses, so whatever is
		// published has to lie inside this executable.
		const auto trap = reinterpret_cast<std::uintptr_t>(&standin_trap_function);
		const auto trapStore = reinterpret_cast<std::uintptr_t>(&standin_trap_store_variable);
		// Reads the options through World, so Build must have run. For a new-generation game the
		// identifiers lead to traps, and a plugin that still resolves its functions this way shows
		// up in the output.
		if (IsNewGeneration(TheWorld().options->game)) {
			return {
				{ 885862, trapStore, "trap-store-variable" },
				{ 57291, trap, "trap-function" },
				{ 57293, trap, "trap-function" },
				{ 57289, trap, "trap-function" },
			};
		}
		// The real identifiers are surrounded by their neighbours: 57290 lies between two real
		// functions and leads to the trap, so an identifier that is off by one is noticed.
		return {
			{ 885862, reinterpret_cast<std::uintptr_t>(&standin_settings_store_variable), "settings-store-variable" },
			{ 57291, reinterpret_cast<std::uintptr_t>(&standin_read_member), "ReadMember" },
			{ 57293, reinterpret_cast<std::uintptr_t>(&standin_call_method), "CallMethod" },
			{ 57289, reinterpret_cast<std::uintptr_t>(&standin_release_value), "ReleaseValue" },
			{ 885861, trapStore, "trap-store-variable" },
			{ 885863, trapStore, "trap-store-variable" },
			{ 57288, trap, "trap-function" },
			{ 57290, trap, "trap-function" },
			{ 57292, trap, "trap-function" },
			{ 57294, trap, "trap-function" },
		};
	}
}
