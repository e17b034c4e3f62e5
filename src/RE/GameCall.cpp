#include "RE/GameCall.h"

#include <cstddef>

#include <windows.h>

#include "RE/MovieValue.h"

// The one frame that stands between the plugin and every game function.
//
// Windows unwinds a stack in two passes. The first looks for a frame that takes
// the exception; the second, started by that frame with RtlUnwindEx (which is
// what the game's catch and __except do), walks down to it again and calls the
// handler of every frame on the way with EXCEPTION_UNWINDING set. The handler of
// a frame is named in the function's unwind data, which the assembler writes
// from the .seh_ directives below:
//   .seh_handler NAME, @unwind  this function has a handler, called on unwinding only;
//   .seh_stackalloc 40          the prologue moved the stack pointer by 40 bytes,
//                               so the unwinder can step over this frame;
//   .seh_endprologue            the handler covers the code from here to .seh_endproc.
// The frame itself only calls body(context); the 40 bytes are the four argument
// slots that every callee may use, plus 8 that keep the stack 16-byte aligned and
// hold the address of the call's record (below), where the handler finds it from
// the frame's stack pointer.
// The nop keeps the return address off the epilogue: the unwinder takes a frame
// whose next instructions are "add rsp; ret" as already leaving, and calls no
// handler for it.
//
// GCC's handler ignores exceptions that are not GCC's, and the second pass of a
// GCC exception is made with RtlUnwindEx as well, so this handler runs exactly
// once for whatever kind passes, before any frame of the plugin above it is
// left, and gives back there the values of the plugin frames that the unwind
// leaves. The plugin catches nothing between a guard and a game call, so those
// are all the frames made since the game call around this one began, and none
// older. Mostly there is no such call and every held value goes. But the game may
// call the plugin again from inside a game function (the host hands it another
// menu while removeChild runs) and catch what the inner call lets out in a frame
// of its own between the two: the outer call's values are then still in the
// game's use, and stay held until their own guards release them. Each call's
// record names the guards held when it began and the call around it. The guards
// see that their value is already released.
extern "C" EXCEPTION_DISPOSITION qlk_game_call_unwinding(EXCEPTION_RECORD* record, void* establisherFrame,
	CONTEXT* context, void* dispatcherContext);

asm(R"(
	.text
	.p2align 4
	.globl qlk_call_into_game
	.def qlk_call_into_game; .scl 2; .type 32; .endef
	.seh_proc qlk_call_into_game
qlk_call_into_game:
	.seh_handler qlk_game_call_unwinding, @unwind
	subq $40, %rsp
	.seh_stackalloc 40
	.seh_endprologue
	movq %r8, 32(%rsp)
	movq %rcx, %rax
	movq %rdx, %rcx
	callq *%rax
	nop
	addq $40, %rsp
	ret
	.seh_endproc
)");

namespace
{
	// The codes with which GCC's runtime raises its C++ exceptions: a throw, the
	// nested raise that stops at a cleanup, and a forced unwind.
	bool IsOwnRuntimeCode(DWORD code) noexcept
	{
		return code == 0x20474343 || code == 0x21474343 || code == 0x22474343;
	}

	// What a game call knows of its thread when it begins.
	struct GameCallRecord
	{
		/// The innermost guard then: the guards the plugin held before this call.
		RE::MovieValueGuard* heldAtEntry;
		/// The game call this one is made inside, through the game calling the plugin
		/// again; null for the outermost.
		const GameCallRecord* enclosing;
	};

	// Where the frame keeps its record's address: above the four argument slots.
	constexpr std::size_t recordSlot = 32;

	struct GameCallThread
	{
		const GameCallRecord* innermostCall = nullptr;
		bool gameExceptionInFlight = false;
	};
	thread_local GameCallThread threadState;
}

extern "C" void qlk_call_into_game(void (*body)(void*), void* context, const GameCallRecord* record);

extern "C" EXCEPTION_DISPOSITION qlk_game_call_unwinding(EXCEPTION_RECORD* record, void* establisherFrame, CONTEXT*, void*)
{
	if ((record->ExceptionFlags & EXCEPTION_UNWINDING) != 0) {
		const auto* call = *reinterpret_cast<const GameCallRecord* const*>(static_cast<const std::byte*>(establisherFrame) + recordSlot);
		// The frame is being left: a release below that calls into the game makes a
		// game call inside the one around this.
		threadState.innermostCall = call->enclosing;
		RE::MovieValueGuard::ReleaseHeldSince(call->enclosing != nullptr ? call->enclosing->heldAtEntry : nullptr);
		// Set after the releases: a release that fails in turn must not leave its
		// own mark behind.
		threadState.gameExceptionInFlight = IsOwnRuntimeCode(record->ExceptionCode);
	}
	return ExceptionContinueSearch;
}

namespace RE
{
	namespace detail
	{
		void CallIntoGame(void (*body)(void*), void* context)
		{
			// Whether a thread's first use of a thread_local variable runs code of its
			// own (an emulated slot allocated on first use, a dynamic initialiser)
			// depends on the compiler and the type; today's build keeps these in the
			// image's TLS block, which needs none. That first use must still never fall
			// inside the unwind handler, which may run while the game unwinds a fault
			// of its own heap: everything the handler reads is touched here first.
			GameCallThread& state = threadState;
			state.gameExceptionInFlight = false;
			const GameCallRecord record{ MovieValueGuard::Innermost(), state.innermostCall };
			state.innermostCall = &record;
			qlk_call_into_game(body, context, &record);
			state.innermostCall = record.enclosing;
			// Whatever the game raised inside, it also took: nothing passes out of this call.
			state.gameExceptionInFlight = false;
		}
	}

	bool TakeGameExceptionInFlight() noexcept
	{
		const bool inFlight = threadState.gameExceptionInFlight;
		threadState.gameExceptionInFlight = false;
		return inFlight;
	}
}
