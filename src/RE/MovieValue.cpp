#include "RE/MovieValue.h"

#include <utility>

#include "RE/GameCall.h"
#include "REL/AddressId.h"
#include "REL/ID/KnownOffsets.h"

namespace RE
{
	namespace
	{
		// Each address is resolved right before its call, outside the game call's
		// frame: nothing of the game's is kept from one call to the next, and a
		// failure of the resolution is the plugin's own.
		template <class Function>
		Function GameFunction(std::uint64_t id)
		{
			return reinterpret_cast<Function>(REL::AddressId(id).resolve());
		}
	}

	bool MovieObjectAccess::ReadMember(MovieObjectAccess* access, void* objectData, const char* name,
		MovieValue* member, bool isDisplayObject)
	{
		using Function = bool (*)(MovieObjectAccess*, void*, const char*, MovieValue*, bool);
		return CallGame(GameFunction<Function>(REL::ids::read_member), access, objectData, name, member, isDisplayObject);
	}

	bool MovieObjectAccess::CallMethod(MovieObjectAccess* access, void* objectData, MovieValue* result,
		const char* method, MovieValue* arguments, std::uint64_t count, bool isDisplayObject)
	{
		using Function = bool (*)(MovieObjectAccess*, void*, MovieValue*, const char*, MovieValue*, std::uint64_t, bool);
		return CallGame(GameFunction<Function>(REL::ids::call_method), access, objectData, result, method, arguments, count, isDisplayObject);
	}

	void MovieObjectAccess::ReleaseValue(MovieObjectAccess* access, MovieValue* value, void* objectData)
	{
		using Function = void (*)(MovieObjectAccess*, MovieValue*, void*);
		CallGame(GameFunction<Function>(REL::ids::release_value), access, value, objectData);
	}

	void MovieValue::Release()
	{
		if ((type_word & managed_bit) != 0) {
			MovieObjectAccess::ReleaseValue(object_access, this, object_data);
			object_access = nullptr;
		}
		type_word = 0;
	}
}

namespace RE
{
	namespace
	{
		thread_local MovieValueGuard* innermostGuard = nullptr;
	}

	MovieValueGuard::MovieValueGuard(MovieValue& value) noexcept :
		_value(value),
		_outer(innermostGuard)
	{
		innermostGuard = this;
	}

	MovieValueGuard::~MovieValueGuard()
	{
		ReleaseQuietly();
		innermostGuard = _outer;
	}

	void MovieValueGuard::Release()
	{
		if (!_released) {
			_released = true;
			_value.Release();
		}
	}

	void MovieValueGuard::ReleaseQuietly() noexcept
	{
		if (!_released) {
			_released = true;
			try {
				_value.Release();
			} catch (...) {
				// The failed release's exception ends here, and so does its mark: the
				// exception on its way may be the plugin's own.
				static_cast<void>(TakeGameExceptionInFlight());
			}
		}
	}

	MovieValueGuard* MovieValueGuard::Innermost() noexcept
	{
		return innermostGuard;
	}

	void MovieValueGuard::ReleaseHeldSince(MovieValueGuard* kept) noexcept
	{
		// The chain is cut first: a release that fails in turn unwinds through a
		// game call of its own, and must find nothing left to give back but what
		// the game still holds for the calls around it.
		for (MovieValueGuard* guard = std::exchange(innermostGuard, kept); guard != nullptr && guard != kept; guard = guard->_outer) {
			guard->ReleaseQuietly();
		}
	}
}
