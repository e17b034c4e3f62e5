#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "SFSE/WindowsHandles.h"

namespace REL
{
	/// Takes the first-touch page faults of a freshly mapped range on a second
	/// thread while the caller fills the range from its start. The faults, not the
	/// decoding, are most of the cost of building the shared offset table, and they
	/// can be taken in parallel.
	///
	/// The helper thread lives exactly as long as this object: the destructor stops
	/// it and waits until it has ended, so no thread of the plugin is left behind in
	/// the game. When the thread cannot be started, or the range is too small for a
	/// thread to pay for itself, nothing runs and the caller takes the faults itself.
	///
	/// Not for use under the loader lock (from a DllMain): a new thread cannot start
	/// until the lock is free, so the destructor would wait for ever. The address
	/// library is loaded on the first resolution, from the host's callbacks.
	class page_toucher
	{
	public:
		/// Below this size the thread's start (about a millisecond under Wine) costs
		/// more than it saves.
		static constexpr std::size_t min_size = std::size_t{ 4 } << 20;

		/// \brief Starts touching [begin, begin + size) from its end downwards, so that
		/// the helper and a caller filling from the start meet in the middle instead
		/// of faulting the same pages. The range must stay mapped while this lives.
		page_toucher(void* begin, std::size_t size) noexcept;
		page_toucher(const page_toucher&) = delete;
		page_toucher& operator=(const page_toucher&) = delete;
		/// \brief Stops the helper and waits until it has ended.
		~page_toucher();

	private:
		static DWORD WINAPI touch(void* self) noexcept;

		volatile std::uint8_t* _begin;
		std::size_t _size;
		std::atomic<bool> _stop{ false };
		SFSE::unique_handle _thread;
	};
}
