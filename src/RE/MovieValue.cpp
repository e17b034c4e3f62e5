#include "RE/MovieValue.h"

#include "REL/AddressId.h"

namespace RE
{
	namespace
	{
		// Each address is resolved right before its call: nothing of the game's is
		// kept from one call to the next.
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
		return GameFunction<Function>(57291)(access, objectData, name, member, isDisplayObject);
	}

	bool MovieObjectAccess::CallMethod(MovieObjectAccess* access, void* objectData, MovieValue* result,
		const char* method, MovieValue* arguments, std::uint64_t count, bool isDisplayObject)
	{
		using Function = bool (*)(MovieObjectAccess*, void*, MovieValue*, const char*, MovieValue*, std::uint64_t, bool);
		return GameFunction<Function>(57293)(access, objectData, result, method, arguments, count, isDisplayObject);
	}

	void MovieObjectAccess::ReleaseValue(MovieObjectAccess* access, MovieValue* value, void* objectData)
	{
		using Function = void (*)(MovieObjectAccess*, MovieValue*, void*);
		GameFunction<Function>(57289)(access, value, objectData);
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
