#include "REL/ID/PageToucher.h"

#include <bit>

#include <windows.h>

namespace REL
{
	namespace
	{
		// The smallest page of x64 Windows: a step of this size reaches every page
		// whatever the page size.
		constexpr std::size_t page_size = 4096;

		// What a helper takes at once: few enough claims that the shared counter
		// costs nothing, small enough that the helpers share the work evenly.
		constexpr std::size_t chunk_size = 16 * page_size;

		// The writer is faster than the faults: a helper that touched the pages right
		// where it writes would only make it wait for the same fault. So the helpers
		// keep at least this far ahead, and leave nearer pages to the writer.
		constexpr std::size_t gap = 2 * chunk_size;

		// A helper only reads; it needs next to no stack.
		constexpr SIZE_T helper_stack = 64 * 1024;
	}

	unsigned page_toucher::process_processors() noexcept
	{
		DWORD_PTR process = 0;
		DWORD_PTR system = 0;
		if (!::GetProcessAffinityMask(::GetCurrentProcess(), &process, &system) || process == 0) {
			return 1;
		}
		return static_cast<unsigned>(std::popcount(static_cast<std::uint64_t>(process)));
	}

	page_toucher::page_toucher(void* begin, std::size_t size, unsigned helpers) noexcept :
		_begin(static_cast<volatile std::uint8_t*>(begin)),
		_size(size)
	{
		if (size < min_size) {
			return;
		}
		for (unsigned i = 0; i < helpers && i < max_helpers; ++i) {
			_threads[_started].reset(::CreateThread(nullptr, helper_stack, &page_toucher::touch, this, STACK_SIZE_PARAM_IS_A_RESERVATION, nullptr));
			if (!_threads[_started]) {
				break;
			}
			++_started;
		}
	}

	page_toucher::~page_toucher()
	{
		_stop.store(true, std::memory_order_relaxed);
		for (unsigned i = 0; i < _started; ++i) {
			::WaitForSingleObject(_threads[i].get(), INFINITE);
		}
	}

	unsigned long __stdcall page_toucher::touch(void* self) noexcept
	{
		auto& toucher = *static_cast<page_toucher*>(self);
		for (;;) {
			const std::size_t chunk = toucher._next.fetch_add(chunk_size, std::memory_order_relaxed);
			if (chunk >= toucher._size) {
				return 0;
			}
			const std::size_t nearest = toucher._progress.load(std::memory_order_relaxed) + gap;
			if (chunk < nearest) {
				std::size_t next = chunk + chunk_size;
				const std::size_t ahead = (nearest + chunk_size - 1) / chunk_size * chunk_size;
				while (next < ahead && !toucher._next.compare_exchange_weak(next, ahead, std::memory_order_relaxed)) {
				}
				continue;
			}
			while (chunk > toucher._progress.load(std::memory_order_relaxed) + lead) {
				if (toucher._stop.load(std::memory_order_relaxed)) {
					return 0;
				}
				::SwitchToThread();
			}
			// A read, never a write: the caller may be writing the same bytes at the
			// same moment, and a read cannot undo them. It is enough: the fault maps the
			// page with the view's protection, so the caller's write finds it present.
			const std::size_t end = chunk + chunk_size < toucher._size ? chunk + chunk_size : toucher._size;
			for (std::size_t at = chunk; at < end; at += page_size) {
				if (toucher._stop.load(std::memory_order_relaxed)) {
					return 0;
				}
				(void)toucher._begin[at];
			}
		}
	}
}
