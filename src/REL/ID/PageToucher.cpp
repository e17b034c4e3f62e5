#include "REL/ID/PageToucher.h"

#include <windows.h>

namespace REL
{
	namespace
	{
		// The smallest page of x64 Windows: a step of this size reaches every page
		// whatever the page size.
		constexpr std::size_t page_size = 4096;

		// The helper only reads; it needs next to no stack.
		constexpr SIZE_T helper_stack = 64 * 1024;
	}

	page_toucher::page_toucher(void* begin, std::size_t size) noexcept :
		_begin(static_cast<volatile std::uint8_t*>(begin)),
		_size(size)
	{
		if (size >= min_size) {
			_thread.reset(::CreateThread(nullptr, helper_stack, &page_toucher::touch, this, STACK_SIZE_PARAM_IS_A_RESERVATION, nullptr));
		}
	}

	page_toucher::~page_toucher()
	{
		if (_thread) {
			_stop.store(true, std::memory_order_relaxed);
			::WaitForSingleObject(_thread.get(), INFINITE);
		}
	}

	DWORD WINAPI page_toucher::touch(void* self) noexcept
	{
		const auto& toucher = *static_cast<const page_toucher*>(self);
		// A read, never a write: the caller may be writing the same bytes at the same
		// moment, and a read cannot undo them. It is enough: the fault maps the page
		// with the view's protection, so the caller's write finds it present.
		// Steps of one page from the last byte down to the first miss no page, wherever
		// the range starts.
		for (std::size_t at = toucher._size - 1;; at = at > page_size ? at - page_size : 0) {
			if (toucher._stop.load(std::memory_order_relaxed)) {
				break;
			}
			(void)toucher._begin[at];
			if (at == 0) {
				break;
			}
		}
		return 0;
	}
}
