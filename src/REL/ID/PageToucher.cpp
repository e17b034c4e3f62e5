#include "REL/ID/PageToucher.h"

#include <bit>
#include <new>

#include <windows.h>

namespace REL
{
	namespace
	{
		// The smallest page of x64 Windows: a step of this size reaches every page
		// whatever the page size.
		constexpr std::size_t page_size = 4096;

		// What the helper takes between two looks at the writer's progress.
		constexpr std::size_t chunk_size = 16 * page_size;

		// The writer is faster than the faults: a helper that touched the pages right
		// where it writes would only make it wait for the same fault. So the helper
		// keeps at least this far ahead, and leaves nearer pages to the writer.
		constexpr std::size_t gap = 2 * chunk_size;

		// Yields of the helper while it waits for its range, a few milliseconds'
		// worth, before it sleeps instead.
		constexpr unsigned max_yields = 4000;

		// The helper only reads; it needs next to no stack.
		constexpr SIZE_T helper_stack = 64 * 1024;
	}

	struct page_toucher::shared
	{
		// Written once, before published is set with release ordering; the helper
		// reads them only once it has seen it set with acquire ordering.
		volatile std::uint8_t* begin{ nullptr };
		std::size_t size{ 0 };
		std::atomic<bool> published{ false };
		// The caller's stop and the helper's presence in the range: each side writes
		// its own word, then reads the other's, both sequentially consistent, so that
		// either the helper sees the stop before it enters or the caller sees it in
		// the range and waits for it to leave. On x86 it is the store's xchg that
		// keeps the load after it; a plain store could pass the load.
		std::atomic<bool> stop{ false };
		std::atomic<bool> inside{ false };
		// The caller and the thread; the later to let go frees this.
		std::atomic<int> holders{ 2 };
		HMODULE module{ nullptr };
		alignas(64) std::atomic<std::size_t> progress{ 0 };
	};

	unsigned page_toucher::process_processors() noexcept
	{
		DWORD_PTR process = 0;
		DWORD_PTR system = 0;
		if (!::GetProcessAffinityMask(::GetCurrentProcess(), &process, &system) || process == 0) {
			return 1;
		}
		return static_cast<unsigned>(std::popcount(static_cast<std::uint64_t>(process)));
	}

	page_toucher::page_toucher(bool start) noexcept
	{
		if (!start) {
			return;
		}
		auto* state = new (std::nothrow) shared;
		if (!state) {
			return;
		}
		// The reference is taken before the thread exists and given up by the thread
		// as its last act (FreeLibraryAndExitThread), so the module outlives every
		// instruction of its own the thread runs.
		if (!::GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS, reinterpret_cast<LPCWSTR>(&page_toucher::run), &state->module)) {
			delete state;
			return;
		}
		const SFSE::unique_handle thread(
			::CreateThread(nullptr, helper_stack, &page_toucher::run, state, STACK_SIZE_PARAM_IS_A_RESERVATION, nullptr));
		if (!thread) {
			::FreeLibrary(state->module);
			delete state;
			return;
		}
		_shared = state;
	}

	page_toucher::~page_toucher()
	{
		leave_range();
		stop();
	}

	std::atomic<std::size_t>* page_toucher::progress() noexcept
	{
		return _shared ? &_shared->progress : nullptr;
	}

	void page_toucher::touch(void* begin, std::size_t size) noexcept
	{
		if (!_shared) {
			return;
		}
		_shared->begin = static_cast<volatile std::uint8_t*>(begin);
		_shared->size = size;
		_rangeGiven = true;
		_shared->published.store(true, std::memory_order_release);
	}

	void page_toucher::stop() noexcept
	{
		if (!_shared) {
			return;
		}
		_shared->stop.store(true, std::memory_order_seq_cst);
		// A helper without a range never touches one: nothing is left to wait for.
		// One with a range may still be in it, and leave_range() waits for it there
		// should the range go.
		if (!_rangeGiven) {
			let_go();
		}
	}

	void page_toucher::leave_range() noexcept
	{
		shared* const state = _shared;
		if (!state || !_rangeGiven) {
			return;
		}
		state->stop.store(true, std::memory_order_seq_cst);
		// The helper checks the stop after every page, so this is one page fault's
		// wait, unless the system has just preempted it.
		while (state->inside.load(std::memory_order_seq_cst)) {
			::SwitchToThread();
		}
		let_go();
	}

	void page_toucher::let_go() noexcept
	{
		let_go(_shared);
		_shared = nullptr;
		_rangeGiven = false;
	}

	void page_toucher::let_go(shared* state) noexcept
	{
		if (state->holders.fetch_sub(1, std::memory_order_acq_rel) == 1) {
			delete state;
		}
	}

	unsigned long __stdcall page_toucher::run(void* opaque) noexcept
	{
		auto& state = *static_cast<shared*>(opaque);
		const HMODULE module = state.module;
		const auto stopped = [&] { return state.stop.load(std::memory_order_relaxed); };

		// The caller is opening the file and making the table meanwhile, which takes
		// a millisecond or two. Past that it is reporting a file it refused, and the
		// report's box may stay open for minutes: no processor is burnt on it. The
		// range is read only once it is seen published, never after a stop alone:
		// nothing else orders its writing before these reads.
		const bool given = [&] {
			for (unsigned yields = 0;; ++yields) {
				if (state.published.load(std::memory_order_acquire)) {
					return true;
				}
				if (stopped()) {
					return false;
				}
				if (yields < max_yields) {
					::SwitchToThread();
				} else {
					::Sleep(1);
				}
			}
		}();
		const std::size_t size = given ? state.size : 0;
		for (std::size_t chunk = 0; chunk < size && !stopped(); chunk += chunk_size) {
			const std::size_t nearest = state.progress.load(std::memory_order_relaxed) + gap;
			if (chunk < nearest) {
				chunk = (nearest + chunk_size - 1) / chunk_size * chunk_size - chunk_size;
				continue;
			}
			while (chunk > state.progress.load(std::memory_order_relaxed) + lead && !stopped()) {
				::SwitchToThread();
			}
			// In the range only while it touches a chunk, never while it yields: on a
			// busy machine a yielding thread may wait many milliseconds for its turn,
			// and the caller's leave_range() would wait with it.
			state.inside.store(true, std::memory_order_seq_cst);
			if (state.stop.load(std::memory_order_seq_cst)) {
				state.inside.store(false, std::memory_order_release);
				break;
			}
			// A read, never a write: the caller may be writing the same bytes at the
			// same moment, and a read cannot undo them. It is enough: the fault maps
			// the page with the view's protection, so the caller's write finds it
			// present.
			const std::size_t end = chunk + chunk_size < size ? chunk + chunk_size : size;
			for (std::size_t at = chunk; at < end && !stopped(); at += page_size) {
				(void)state.begin[at];
			}
			state.inside.store(false, std::memory_order_release);
		}
		let_go(&state);
		::FreeLibraryAndExitThread(module, 0);
	}
}
