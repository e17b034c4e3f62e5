#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "SFSE/WindowsHandles.h"

namespace REL
{
	/// Takes the first-touch page faults of a freshly mapped range on a helper
	/// thread while the caller fills the range. The faults, not the decoding, are
	/// most of the cost of building the shared offset table, and the system takes
	/// them on two processors at once.
	///
	/// The helper is started before there is a range, because a new thread takes
	/// about a millisecond to run: meanwhile the caller opens the file and makes the
	/// table, then hands the range over. It touches the range from its start
	/// upwards, a little ahead of what the caller says it has written and at most
	/// `lead` bytes ahead of it: the part of the range a table really uses is known
	/// only once it is built, and a page touched beyond it would be memory for
	/// nothing.
	///
	/// Two ways to stop it. stop() tells the helper to stop and returns at once: for
	/// a range that stays mapped, where a touch the helper is finishing does no harm
	/// (a table that loaded stays for the life of the process). leave_range() also
	/// waits until the helper is out of the range for good: for a range that is
	/// about to be unmapped. Neither waits for the thread to end, which costs the
	/// caller as much as the helper saves. The thread then ends on its own. It holds
	/// a reference on the module its code lies in, and gives it up only as it exits,
	/// so the plugin cannot be unloaded under it; the little it shares with the
	/// caller lives on the heap until the later of the two lets go.
	///
	/// Not for use under the loader lock (from a DllMain): a new thread cannot start
	/// until the lock is free. The address library is loaded on the first
	/// resolution, from the host's callbacks.
	class page_toucher
	{
	public:
		/// How far ahead of the writer the helper may be.
		static constexpr std::size_t lead = std::size_t{ 1 } << 20;

		/// \brief Helpers for a process that may run on this many processors: none on
		/// one, where a helper could only take turns with the writer, else one; more
		/// take faults no faster, as the system serialises part of every fault on one
		/// mapping.
		[[nodiscard]] static constexpr unsigned helpers_for(unsigned processors) noexcept { return processors <= 1 ? 0 : 1; }

		/// \brief The processors this process may run on.
		[[nodiscard]] static unsigned process_processors() noexcept;

		/// \brief Starts the helper, when asked, to wait for a range.
		explicit page_toucher(bool start) noexcept;
		page_toucher(const page_toucher&) = delete;
		page_toucher& operator=(const page_toucher&) = delete;
		/// \brief Stops the helper and, when it was given a range, waits until it is
		/// out of it (see leave_range).
		~page_toucher();

		/// \brief Gives the helper [begin, begin + size) to touch, which must stay
		/// mapped until leave_range(). Once only.
		void touch(void* begin, std::size_t size) noexcept;

		/// \brief Tells the helper to stop and returns at once: it may still finish
		/// the page it is touching, so the range stays mapped until leave_range(), or
		/// for good. Without a range given, the helper will touch none.
		void stop() noexcept;

		/// \brief Before the range given to touch() is unmapped: tells the helper to
		/// stop and returns once it will never touch the range again; its thread may
		/// still be ending. Without a range given, does nothing: the helper still
		/// waits for one.
		void leave_range() noexcept;

		/// \brief Where the writer says how many bytes from the start it has reached;
		/// null without a helper.
		[[nodiscard]] std::atomic<std::size_t>* progress() noexcept;
		/// \brief Whether a helper thread was started and this toucher still holds it.
		[[nodiscard]] bool started() const noexcept { return _shared != nullptr; }

	private:
		struct shared;
		static unsigned long __stdcall run(void* state) noexcept;
		static void let_go(shared* state) noexcept;
		void let_go() noexcept;

		shared* _shared{ nullptr };
		bool _rangeGiven{ false };
	};
}
