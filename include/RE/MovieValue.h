#pragma once

#include <cstddef>
#include <cstdint>

// Interface movie values as the game lays them out, and the three game functions
// that work on them. A value the plugin makes lives on its own stack; the game
// fills it and may leave a reference in it that must be given back exactly once.

namespace RE
{
	/// The game object through which a movie's values are read, called and
	/// released. Opaque: only its address is ever passed back to the game.
	struct MovieObjectAccess;

	struct MovieValue
	{
		static constexpr std::uint32_t kind_mask = 0x8F;
		static constexpr std::uint32_t display_object_kind = 0x0A;
		static constexpr std::uint32_t managed_bit = 0x40;

		/// \brief True when the kind bits of the type word say display object; the
		/// game functions need it to reach the object the right way.
		[[nodiscard]] bool IsDisplayObject() const noexcept
		{
			return (type_word & kind_mask) == display_object_kind;
		}

		/// \brief Gives back the reference a managed value holds (identifier 57289)
		/// and leaves the value empty; an unmanaged value costs no game call.
		void Release();

		// A new value is all zero: the game reads the kind of an empty value from
		// it. The padding after type_word is the game's and left as it comes.
		std::byte unused00[16]{};
		MovieObjectAccess* object_access{ nullptr };
		std::uint32_t type_word{ 0 };
		void* object_data{ nullptr };
		std::byte unused28[8]{};
	};
	static_assert(offsetof(MovieValue, object_access) == 0x10);
	static_assert(offsetof(MovieValue, type_word) == 0x18);
	static_assert(offsetof(MovieValue, object_data) == 0x20);
	static_assert(sizeof(MovieValue) == 0x30);

	// The game's functions take and return one-byte truth values.
	static_assert(sizeof(bool) == 1);

	struct MovieObjectAccess
	{
		/// \brief Fetches the named member of an object into `member` (identifier 57291).
		/// \return true when the member was found and stored.
		static bool ReadMember(MovieObjectAccess* access, void* objectData, const char* name,
			MovieValue* member, bool isDisplayObject);

		/// \brief Calls the named method of an object with `count` consecutive argument
		/// values (identifier 57293); `result` may be null when no result is wanted.
		static bool CallMethod(MovieObjectAccess* access, void* objectData, MovieValue* result,
			const char* method, MovieValue* arguments, std::uint64_t count, bool isDisplayObject);

		/// \brief Gives back the reference that a value holds (identifier 57289).
		static void ReleaseValue(MovieObjectAccess* access, MovieValue* value, void* objectData);
	};

	/// Holds a value the plugin owns until it is released: by Release on the normal
	/// path, where a failure of the release travels on to the caller; by the
	/// destructor when an exception of the plugin's own leaves the scope first; or,
	/// when an exception passes out of a game function, by ReleaseHeldSince in the
	/// unwind handler of the game call (RE/GameCall.h), which runs for exceptions
	/// of every kind, also those our compiler's frames never see. Each value is
	/// given back once, by whichever comes first. The destructor and the handler
	/// swallow a failure of their release: the exception already on its way is the
	/// one the caller is to see. (Whether one is on its way cannot be asked of the
	/// runtime: the game's exceptions come from a runtime other than the plugin's,
	/// which counts only its own.)
	///
	/// The guards of a thread form a chain from the innermost outwards. A game
	/// function is only ever called below every live guard, and no frame of the
	/// plugin between a guard and a game call takes an exception, so an exception
	/// that unwinds through a game call leaves the scope of every guard made since
	/// the game call around it began (of every guard, when there is none).
	class MovieValueGuard
	{
	public:
		explicit MovieValueGuard(MovieValue& value) noexcept;
		~MovieValueGuard();

		MovieValueGuard(const MovieValueGuard&) = delete;
		MovieValueGuard& operator=(const MovieValueGuard&) = delete;

		/// \brief Releases the value now; it is never released a second time, even
		/// when this release throws.
		void Release();

		/// \brief The innermost guard of this thread, or null; the first use of the
		/// thread's chain when no guard was made on it yet.
		[[nodiscard]] static MovieValueGuard* Innermost() noexcept;

		/// \brief Gives back the value of every guard of this thread made after
		/// `kept` (every guard, for null) that is not yet released, and ends the chain
		/// at `kept`: the game is unwinding the frames that hold them, and their
		/// destructors may never run. `kept` and the guards outside it stay held.
		static void ReleaseHeldSince(MovieValueGuard* kept) noexcept;

	private:
		void ReleaseQuietly() noexcept;

		MovieValue& _value;
		bool _released{ false };
		MovieValueGuard* _outer;
	};
}
