#include <cstdint>
#include <cstring>
#include <new>
#include <string>
#include <type_traits>
#include <vector>

#include <gtest/gtest.h>

#include "RE/GameSettingsStore.h"
#include "RE/MovieValue.h"
#include "RE/PooledStringEntry.h"

namespace
{
	// A store laid out as the game lays it out: the head node inside the store, one
	// separate node for each further setting.
	class StoreFixture
	{
	public:
		explicit StoreFixture(const std::vector<const char*>& names) :
			_entries(names.size()),
			_nodes(names.size() > 1 ? names.size() - 1 : 0)
		{
			std::memset(&_store, 0, sizeof(_store));
			for (std::size_t i = 0; i < names.size(); ++i) {
				std::memset(&_entries[i], 0, sizeof(_entries[i]));
				_entries[i].name = names[i];
				_entries[i].value = i;
			}
			RE::GameSettingListNode* previous = &_store.settings;
			for (std::size_t i = 0; i < names.size(); ++i) {
				RE::GameSettingListNode* node = i == 0 ? &_store.settings : &_nodes[i - 1];
				node->setting = &_entries[i];
				node->next = nullptr;
				if (i > 0) {
					previous->next = node;
				}
				previous = node;
			}
		}

		const RE::GameSettingsStore& store() const { return _store; }
		const RE::GameSettingEntry* entry(std::size_t index) const { return &_entries[index]; }

	private:
		RE::GameSettingsStore _store;
		std::vector<RE::GameSettingEntry> _entries;
		std::vector<RE::GameSettingListNode> _nodes;
	};

	// A text entry followed by its characters, as the pool keeps them.
	struct TextEntry
	{
		RE::PooledStringEntry entry;
		char text[16];
	};
	static_assert(offsetof(TextEntry, text) == sizeof(RE::PooledStringEntry));

	TextEntry MakeText(const char* text)
	{
		TextEntry made{};
		const auto length = std::strlen(text);
		// High bits set on purpose: only the low 32 bits are the length.
		made.entry.link_or_length = 0xABCD'0000'0000'0000ULL | length;
		made.entry.flags = 0xFD;  // every bit but the proxy flag
		std::memcpy(made.text, text, length + 1);
		return made;
	}

	RE::PooledStringEntry MakeProxy(const void* target)
	{
		RE::PooledStringEntry proxy{};
		proxy.link_or_length = reinterpret_cast<std::uintptr_t>(target);
		proxy.flags = RE::PooledStringEntry::proxy_flag;
		return proxy;
	}
}

TEST(GameSettingsStore, FindMatchesTheWholeNameExactly)
{
	constexpr const char* delay = "uMainMenuDelayBeforeAllowSkip:General";
	const StoreFixture fixture({ "bEnableMessageOfTheDay:General", nullptr, delay, delay, "sIntroSequence:General" });

	struct Case
	{
		const char* asked;
		int expected;  // index of the entry, -1 for none
	};
	const Case cases[] = {
		{ delay, 2 },  // the duplicate further from the head is never returned
		{ "uMainMenuDelayBeforeAllowSkip", -1 },
		{ "umainmenudelaybeforeallowskip:general", -1 },
		{ "uMainMenuDelayBeforeAllowSkip:GeneralX", -1 },
		{ "uMainMenuDelayBeforeAllowSkip:Genera", -1 },
		{ "bEnableMessageOfTheDay:General", 0 },  // the head node's own setting
		{ "sIntroSequence:General", 4 },          // the last node
		{ "x", -1 },
	};
	for (const auto& c : cases) {
		SCOPED_TRACE(c.asked);
		const auto* found = fixture.store().Find(c.asked);
		if (c.expected < 0) {
			EXPECT_EQ(found, nullptr);
		} else {
			EXPECT_EQ(found, fixture.entry(static_cast<std::size_t>(c.expected)));
		}
	}
}

TEST(GameSettingsStore, FindUsesTheGivenLengthNotATerminator)
{
	const StoreFixture fixture({ "bPreloadIntroSequence:General" });
	const std::string padded = "bPreloadIntroSequence:General-and-more";
	EXPECT_EQ(fixture.store().Find(std::string_view(padded).substr(0, 29)), fixture.entry(0));
	EXPECT_EQ(fixture.store().Find(std::string_view(padded).substr(0, 28)), nullptr);
}

TEST(GameSettingsStore, FindInAnEmptyListFindsNothing)
{
	RE::GameSettingsStore store;
	std::memset(&store, 0, sizeof(store));
	EXPECT_EQ(store.Find("uMainMenuDelayBeforeAllowSkip:General"), nullptr);
	EXPECT_EQ(store.Find(""), nullptr);
}

TEST(GameSettingsStore, SettingWithoutNameNeverMatchesANamedLookup)
{
	const StoreFixture fixture({ nullptr });
	EXPECT_EQ(fixture.store().Find("sIntroSequence:General"), nullptr);
}

TEST(GameSettingEntry, KindComesFromTheFirstCharacter)
{
	struct Case
	{
		const char* name;
		std::uint32_t kind;
	};
	const Case cases[] = {
		{ "sIntroSequence:General", 7 },
		{ "SIntroSequence:General", 7 },
		{ "bEnableMessageOfTheDay:General", 1 },
		{ "uMainMenuDelayBeforeAllowSkip:General", 5 },
		{ "cChar", 2 },
		{ "hHex", 3 },
		{ "iInt", 4 },
		{ "fFloat", 6 },
		{ "rColour", 8 },
		{ "aColour", 9 },
		{ "BEnableMessageOfTheDay:General", 0 },
		{ "UMainMenuDelayBeforeAllowSkip:General", 0 },
		{ "xSomething", 0 },
		{ "5Something", 0 },
		{ "\xe2""bSomething", 0 },
		{ "", 0 },
		{ nullptr, 0 },
	};
	for (const auto& c : cases) {
		SCOPED_TRACE(c.name != nullptr ? c.name : "(null)");
		RE::GameSettingEntry entry{};
		entry.name = c.name;
		EXPECT_EQ(static_cast<std::uint32_t>(entry.Kind()), c.kind);
	}
}

TEST(PooledStringEntry, ResolveFollowsProxyChains)
{
	const TextEntry text = MakeText("MainMenu");
	const RE::PooledStringEntry oneProxy = MakeProxy(&text.entry);
	const RE::PooledStringEntry twoProxies = MakeProxy(&oneProxy);
	const RE::PooledStringEntry deadProxy = MakeProxy(nullptr);
	const RE::PooledStringEntry behindDead = MakeProxy(&deadProxy);

	struct Case
	{
		const char* label;
		const RE::PooledStringEntry* entry;
		const RE::PooledStringEntry* holder;
		std::string_view text;
	};
	const Case cases[] = {
		{ "plain", &text.entry, &text.entry, "MainMenu" },
		{ "one proxy", &oneProxy, &text.entry, "MainMenu" },
		{ "two proxies", &twoProxies, &text.entry, "MainMenu" },
		{ "proxy with null link", &deadProxy, nullptr, "" },
		{ "chain ending in a null link", &behindDead, nullptr, "" },
		{ "null", nullptr, nullptr, "" },
	};
	for (const auto& c : cases) {
		SCOPED_TRACE(c.label);
		EXPECT_EQ(RE::PooledStringEntry::Resolve(c.entry), c.holder);
		const auto resolved = RE::PooledStringEntry::ResolveText(c.entry);
		EXPECT_EQ(resolved, c.text);
		EXPECT_EQ(resolved.size(), c.text.size());
	}
}

TEST(PooledStringEntry, LengthIsTheLow32BitsNotTheTerminator)
{
	TextEntry text = MakeText("MainMenuX");
	text.entry.link_or_length = 0xFFFF'FFFF'0000'0000ULL | 8;
	EXPECT_EQ(RE::PooledStringEntry::ResolveText(&text.entry), "MainMenu");
}

TEST(MovieValue, DisplayObjectFlagFromTheKindBits)
{
	struct Case
	{
		std::uint32_t type_word;
		bool display_object;
	};
	const Case cases[] = {
		{ 0x0A, true },
		{ 0x1A, true },
		{ 0x4A, true },
		{ 0xFFFF'FF7A, true },  // every bit outside the kind mask set
		{ 0x8A, false },
		{ 0x0B, false },
		{ 0x02, false },
		{ 0x00, false },
	};
	for (const auto& c : cases) {
		SCOPED_TRACE(testing::Message() << "type word 0x" << std::hex << c.type_word);
		RE::MovieValue value{};
		value.type_word = c.type_word;
		EXPECT_EQ(value.IsDisplayObject(), c.display_object);
	}
}

TEST(MovieValue, NewValueIsEmpty)
{
	// Made the way the plugin makes one on its stack, by default-initialisation,
	// into storage that holds a pattern: only the value's own initialisers can
	// clear the fields, as `MovieValue value{}` would do on its own.
	alignas(RE::MovieValue) std::byte storage[sizeof(RE::MovieValue)];
	std::memset(storage, 0xA5, sizeof(storage));
	const auto* value = new (storage) RE::MovieValue;
	EXPECT_EQ(value->object_access, nullptr);
	EXPECT_EQ(value->type_word, 0u);
	EXPECT_EQ(value->object_data, nullptr);
	for (auto b : value->unused00) {
		EXPECT_EQ(b, std::byte{ 0 });
	}
	for (auto b : value->unused28) {
		EXPECT_EQ(b, std::byte{ 0 });
	}
	static_assert(std::is_trivially_destructible_v<RE::MovieValue>);
}

TEST(MovieValue, ReleaseOfAnUnmanagedValueOnlyClearsTheTypeWord)
{
	// Without the managed bit no game function is reached: this process has no
	// address library, so a resolution would end it.
	int object = 0;
	auto* access = reinterpret_cast<RE::MovieObjectAccess*>(&object);
	RE::MovieValue value{};
	value.object_access = access;
	value.type_word = 0x0A;
	value.object_data = &object;
	value.Release();
	EXPECT_EQ(value.type_word, 0u);
	EXPECT_EQ(value.object_access, access);
	EXPECT_EQ(value.object_data, &object);

	value.type_word = 0xBF;  // everything but the managed bit
	{
		const RE::MovieValueGuard guard(value);
	}
	EXPECT_EQ(value.type_word, 0u);
}

TEST(MovieValueGuard, ReleasesOnceWhetherByHandOrOnLeavingTheScope)
{
	RE::MovieValue value{};
	{
		RE::MovieValueGuard guard(value);
		value.type_word = 0x0A;
		guard.Release();
		EXPECT_EQ(value.type_word, 0u);
		// A second release, by hand or by the destructor, would clear this again.
		value.type_word = 0x0A;
		guard.Release();
	}
	EXPECT_EQ(value.type_word, 0x0Au);
}
