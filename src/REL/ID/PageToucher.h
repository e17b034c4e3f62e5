#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>

#include "SFSE/WindowsHandles.h"

namespace REL
{
	/// Takes the first-touch page faults of a freshly mapped range on helper
	/// threads while the caller fills the range. The faults, not the decoding, are
	/// most of the cost of building the shared offset table, and the system takes
	/// them on several processors at once.
	///
	/// The helpers touch the range from its start upwards, a chunk at a time, a
	/// little ahead of what the caller says it has written and at most `lead` bytes
	/// ahead of it: the part of the range a table really uses is known only once it
	/// is built, and a page touched beyond it would be memory for nothing.
	///
	/// The helper threads live exactly as long as this object: the destructor stops
	/// them and waits until they have ended, so no thread of the plugin is left
	/// behind in the game. When no thread can be started, or the range is too small
	/// for a thread to pay for itself, nothing runs and the caller takes the faults
	/// itself.
	///
	/// Not for use under the loader lock (from a DllMain): a new thread cannot start
	/// until the lock is free, so the destructor would wait for ever. The address
	/// library is loaded on the first resolution, from the host's callbacks.
	class page_toucher
	{
	public:
		/// Below this size the threads' start costs more than they save: a direct
		/// index uses from half to all of its range, and helpers over 2 MiB of pages
		/// made the load slower.
		static constexpr std::size_t min_size = std::size_t{ 4 } << 20;
		/// More helpers than this take faults no faster: the system serialises part
		/// of every fault on one mapping.
		static constexpr unsigned max_helpers = 3;
		/// How far ahead of the writer the helpers may be.
		static constexpr std::size_t lead = std::size_t{ 1 } << 20;

		/// \brief Helpers for a process that may run on this many processors: none on
		/// one, where a helper could only take turns with the writer.
		[[nodiscard]] static constexpr unsigned helpers_for(unsigned processors) noexcept
		{
			return processors <= 1 ? 0 : (processors - 1 < max_helpers ? processors - 1 : max_helpers);
		}

		/// \brief The processors this process may run on.
		[[nodiscard]] static unsigned process_processors() noexcept;

		/// \brief Starts helpers on [begin, begin + size). The range must stay mapped
		/// while this lives.
		page_toucher(void* begin, std::size_t size, unsigned helpers) noexcept;
		page_toucher(const page_toucher&) = delete;
		page_toucher& operator=(const page_toucher&) = delete;
		/// \brief Stops the helpers and waits until they have ended.
		~page_toucher();

		/// \brief Where the writer says how many bytes from the start it has reached.
		[[nodiscard]] std::atomic<std::size_t>& progress() noexcept { return _progress; }
		[[nodiscard]] unsigned started() const noexcept { return _started; }

	private:
		static unsigned long __stdcall touch(void* self) noexcept;

		volatile std::uint8_t* _begin;
		std::size_t _size;
		std::atomic<bool> _stop{ false };
		alignas(64) std::atomic<std::size_t> _next{ 0 };
		alignas(64) std::atomic<std::size_t> _progress{ 0 };
		std::array<SFSE::unique_handle, max_helpers> _threads;
		unsigned _started{ 0 };
	};
}
