#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "TestSupport.h"
#include "SFSE/API.h"

namespace
{
	// A host of the test's own, which counts what the layer asks of it.
	struct FakeHost
	{
		static inline int handleCalls = 0;
		static inline std::vector<std::uint32_t> queries;
		static inline SFSE::MessagingInterface messaging{ 2, 0, nullptr };
		static inline SFSE::TrampolineInterface trampoline{ 0 };

		static void* Query(std::uint32_t id)
		{
			queries.push_back(id);
			switch (id) {
			case 1: return &messaging;
			case 2: return &trampoline;
			default: return nullptr;
			}
		}
		static SFSE::PluginHandle Handle()
		{
			++handleCalls;
			return 42;
		}
	};
}

TEST(HostInterfaces, FirstInitialisationQueriesOnceAndKeepsWhatTheHostGave)
{
	EXPECT_EQ(SFSE::StoredPluginHandle(), SFSE::kInvalidPluginHandle);
	EXPECT_EQ(SFSE::StoredMessagingInterface(), nullptr);

	SFSE::LoadInterface load{};
	load.query_interface = FakeHost::Query;
	load.get_plugin_handle = FakeHost::Handle;

	{
		test_support::RecordedLog log;
		SFSE::Init(&load, false);
		// Version 2 of the messaging record warns; version 0 of the trampoline does not.
		EXPECT_EQ(log.lines(), std::vector<std::string>{ "W interface definition is out of date" });
	}
	EXPECT_EQ(FakeHost::queries, (std::vector<std::uint32_t>{ 1, 2, 3 }));
	EXPECT_EQ(FakeHost::handleCalls, 1);
	EXPECT_EQ(SFSE::StoredPluginHandle(), 42u);
	EXPECT_EQ(SFSE::StoredMessagingInterface(), &FakeHost::messaging);
	EXPECT_EQ(SFSE::StoredTrampolineInterface(), &FakeHost::trampoline);
	EXPECT_EQ(SFSE::StoredMenuInterface(), nullptr);

	// A second initialisation neither fetches the handle nor queries again.
	SFSE::LoadInterface other{};
	other.query_interface = [](std::uint32_t) -> void* { return nullptr; };
	other.get_plugin_handle = []() -> SFSE::PluginHandle { return 1; };
	SFSE::Init(&other, false);
	EXPECT_EQ(FakeHost::queries.size(), 3u);
	EXPECT_EQ(SFSE::StoredPluginHandle(), 42u);
	EXPECT_EQ(SFSE::StoredMessagingInterface(), &FakeHost::messaging);
}
