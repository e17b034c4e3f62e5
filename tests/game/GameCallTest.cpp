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

namespace
{
	// The game calling the plugin again from inside a game function, and catching
	// what the inner call lets out in between: the inner value is held by a frame
	// the unwind leaves, the outer one by a frame it does not.
	struct Reentry
	{
		RE::MovieValue inner{};
		std::uint32_t innerWhenCaught = 0xFFFFFFFF;
		std::uint32_t outerWhenCaught = 0xFFFFFFFF;
		const RE::MovieValue* outer = nullptr;
	};
	Reentry reentry;

	void InnerPluginCall()
	{
		RE::MovieValueGuard held(reentry.inner);
		static_cast<void>(RE::CallGame(&Failing, 2));
		held.Release();
	}

	bool OuterGameFunction(int)
	{
		try {
			InnerPluginCall();
		} catch (const std::runtime_error&) {
			reentry.innerWhenCaught = reentry.inner.type_word;
			reentry.outerWhenCaught = reentry.outer->type_word;
		}
		return true;
	}
}

TEST(GameCall, AnExceptionTheGameTakesInsideAnOuterCallGivesBackOnlyTheInnerValues)
{
	// Unmanaged: a release only clears the type word, which shows when it happened.
	RE::MovieValue outer{};
	outer.type_word = 0x0A;
	reentry.inner.type_word = 0x0A;
	reentry.outer = &outer;
	RE::MovieValueGuard held(outer);
	EXPECT_TRUE(RE::CallGame(&OuterGameFunction, 1));
	EXPECT_EQ(reentry.innerWhenCaught, 0u);
	EXPECT_EQ(reentry.outerWhenCaught, 0x0Au);
	EXPECT_EQ(outer.type_word, 0x0Au);
	// The game took the exception: nothing of it passes through the plugin any more.
	EXPECT_FALSE(RE::TakeGameExceptionInFlight());

	// Its own guard releases the outer value, once; the inner one is not touched again.
	held.Release();
	EXPECT_EQ(outer.type_word, 0u);
	outer.type_word = 0x0A;
	reentry.inner.type_word = 0x0A;
	held.Release();
	EXPECT_EQ(outer.type_word, 0x0Au);

	// A failure after that is the plugin's own again, and a game call without an
	// enclosing one gives back every value once more.
	RE::MovieValue later{};
	later.type_word = 0x0A;
	RE::MovieValueGuard laterHeld(later);
	EXPECT_THROW(static_cast<void>(RE::CallGame(&Failing, 3)), std::runtime_error);
	EXPECT_EQ(later.type_word, 0u);
	EXPECT_EQ(reentry.inner.type_word, 0x0Au);
}
