#include "RE/GameCall.h"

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
// slots that every callee may use, plus 8 that keep the stack 16-byte aligned.
// The nop keeps the return address off the epilogue: the unwinder takes a frame
// whose next instructions are "add rsp; ret" as already leaving, and calls no
// handler for it.
//
// GCC's handler ignores exceptions that are not GCC's, and the second pass of a
// GCC exception is made with RtlUnwindEx as well, so this handler runs exactly
// once for whatever kind passes, before any frame of the plugin above it is
// left: every value the plugin holds is given back there, and the guards see
// that their value is already released.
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
	movq %rcx, %rax
	movq %rdx, %rcx
	callq *%rax
	nop
	addq $40, %rsp
	ret
	.seh_endproc
)");

extern "C" void qlk_call_into_game(void (*body)(void*), void* context);

namespace
{
	// The codes with which GCC's runtime raises its C++ exceptions: a throw, the
	// nested raise that stops at a cleanup, and a forced unwind.
	bool IsOwnRuntimeCode(DWORD code) noexcept
	{
		return code == 0x20474343 || code == 0x21474343 || code == 0x22474343;
	}

	thread_local bool gameExceptionInFlight = false;
}

extern "C" EXCEPTION_DISPOSITION qlk_game_call_unwinding(EXCEPTION_RECORD* record, void*, CONTEXT*, void*)
{
	if ((record->ExceptionFlags & EXCEPTION_UNWINDING) != 0) {
		RE::MovieValueGuard::ReleaseAllHeld();
		// Set after the releases: a release that fails in turn must not leave its
		// own mark behind.
		gameExceptionInFlight = IsOwnRuntimeCode(record->ExceptionCode);
	}
	return ExceptionContinueSearch;
}

namespace RE
{
	namespace detail
	{
		void CallIntoGame(void (*body)(void*), void* context)
		{
			// Our compiler keeps thread_local variables in memory it allocates on a
			// thread's first use. That first use must not fall inside the unwind
			// handler, which may run while the game unwinds a fault of its own heap.
			gameExceptionInFlight = false;
			qlk_call_into_game(body, context);
		}
	}

	bool TakeGameExceptionInFlight() noexcept
	{
		const bool inFlight = gameExceptionInFlight;
		gameExceptionInFlight = false;
		return inFlight;
	}
}
