#pragma once

#include <type_traits>

// Every call into the game goes through one frame of the plugin's own whose
// unwind handler gives back the movie values the plugin holds. The game is built
// with another compiler: its C++ exceptions and the access violations it lets out
// are structured exceptions that our compiler's frames neither catch nor clean up
// after, so the plugin's destructors would never run while the game unwinds them.

namespace RE
{
	namespace detail
	{
		/// \brief Calls `body(context)` inside the frame whose unwind handler gives
		/// back the values of the plugin frames an unwind through it leaves (see GameCall.cpp).
		void CallIntoGame(void (*body)(void*), void* context);
	}

	/// \brief Calls a game function with the arguments, through the frame that gives
	/// back the plugin's values if an exception passes out of it.
	template <class Function, class... Args>
	auto CallGame(Function function, Args... args)
	{
		using Result = std::invoke_result_t<Function, Args...>;
		auto call = [&] { return function(args...); };
		if constexpr (std::is_void_v<Result>) {
			detail::CallIntoGame([](void* context) { (*static_cast<decltype(call)*>(context))(); }, &call);
		} else {
			struct Outcome
			{
				decltype(call)* call;
				Result result;
			} outcome{ &call, Result{} };
			detail::CallIntoGame([](void* context) {
				auto* outcome = static_cast<Outcome*>(context);
				outcome->result = (*outcome->call)();
			}, &outcome);
			return outcome.result;
		}
	}

	/// \brief True, once, when the exception that is passing through the plugin came
	/// out of a game function and is of the plugin's own runtime: the callback edges
	/// let such an exception travel on instead of treating it as the plugin's failure.
	[[nodiscard]] bool TakeGameExceptionInFlight() noexcept;
}
