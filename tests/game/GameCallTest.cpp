#include <stdexcept>

#include <gtest/gtest.h>

#include "RE/GameCall.h"
#include "RE/MovieValue.h"

// The frame around every game call, in-process, with "game functions" of the
// test's own that throw C++ exceptions of our runtime. The game's own kinds are
// tried through the real DLL in the stand-in game.

namespace
{
	bool Sum(int a, int b, int* out)
	{
		*out = a + b;
		return true;
	}

	bool Failing(int)
	{
		throw std::runtime_error("game function failed");
	}
}

TEST(GameCall, ArgumentsAndResultPassThrough)
{
	int out = 0;
	EXPECT_TRUE(RE::CallGame(&Sum, 2, 3, &out));
	EXPECT_EQ(out, 5);
	EXPECT_FALSE(RE::TakeGameExceptionInFlight());
}

TEST(GameCall, OnlyWhatCameOutOfAGameFunctionIsMarkedAsTheGames)
{
	EXPECT_THROW(static_cast<void>(RE::CallGame(&Failing, 1)), std::runtime_error);
	EXPECT_TRUE(RE::TakeGameExceptionInFlight());
	// Taken once: the next failure of the plugin's own is its own again.
	EXPECT_FALSE(RE::TakeGameExceptionInFlight());
	EXPECT_THROW(throw std::runtime_error("the plugin's own"), std::runtime_error);
	EXPECT_FALSE(RE::TakeGameExceptionInFlight());
}

TEST(GameCall, AHeldValueIsGivenBackBeforeTheExceptionLeavesTheCall)
{
	// Unmanaged, so the release reaches no game function: it only clears the type
	// word, which shows when it happened.
	RE::MovieValue value{};
	value.type_word = 0x0A;
	RE::MovieValueGuard held(value);
	try {
		static_cast<void>(RE::CallGame(&Failing, 1));
		ADD_FAILURE() << "the game function did not throw";
	} catch (const std::runtime_error&) {
		// The guard is still alive here: only the game call's frame can have done it.
		EXPECT_EQ(value.type_word, 0u);
	}
	EXPECT_TRUE(RE::TakeGameExceptionInFlight());
	// Released once: the guard does not clear a word set again after the release.
	value.type_word = 0x0A;
	held.Release();
	EXPECT_EQ(value.type_word, 0x0Au);
}
