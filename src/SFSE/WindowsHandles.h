#pragma once

#include <cstdint>
#include <utility>

#include <windows.h>
#include <objbase.h>

namespace SFSE
{
	/// Owns one Windows resource; Invalid is the value that means "none", which is
	/// not the same for every kind (a file handle's is INVALID_HANDLE_VALUE, a
	/// mapping's is null). Closing keeps the thread's last error intact, so a caller
	/// that reads it after an early return sees the failure that caused the return.
	template <class T, auto Close, auto Invalid>
	class unique_resource
	{
	public:
		constexpr unique_resource() noexcept = default;
		constexpr explicit unique_resource(T value) noexcept :
			_value(value)
		{}
		unique_resource(const unique_resource&) = delete;
		unique_resource& operator=(const unique_resource&) = delete;
		unique_resource(unique_resource&& other) noexcept :
			_value(other.release())
		{}
		unique_resource& operator=(unique_resource&& other) noexcept
		{
			if (this != &other) {
				reset(other.release());
			}
			return *this;
		}
		~unique_resource() { reset(); }

		[[nodiscard]] T get() const noexcept { return _value; }
		[[nodiscard]] explicit operator bool() const noexcept { return _value != invalid(); }

		T release() noexcept { return std::exchange(_value, invalid()); }

		void reset(T value = invalid()) noexcept
		{
			const T old = std::exchange(_value, value);
			if (old != invalid()) {
				const DWORD lastError = ::GetLastError();
				Close(old);
				::SetLastError(lastError);
			}
		}

	private:
		static T invalid() noexcept { return reinterpret_cast<T>(Invalid); }

		T _value{ invalid() };
	};

	namespace detail
	{
		inline void close_handle(HANDLE handle) noexcept { ::CloseHandle(handle); }
		inline void unmap_view(void* view) noexcept { ::UnmapViewOfFile(view); }
		inline void free_cotaskmem(wchar_t* text) noexcept { ::CoTaskMemFree(text); }
		inline void find_close(HANDLE find) noexcept { ::FindClose(find); }
	}

	/// A kernel object handle whose "none" is null (mappings, mutexes, processes).
	using unique_handle = unique_resource<HANDLE, detail::close_handle, std::intptr_t{ 0 }>;
	/// A file handle, whose "none" is INVALID_HANDLE_VALUE.
	using unique_file_handle = unique_resource<HANDLE, detail::close_handle, std::intptr_t{ -1 }>;
	/// A directory search of FindFirstFileExW, whose "none" is INVALID_HANDLE_VALUE.
	using unique_find_handle = unique_resource<HANDLE, detail::find_close, std::intptr_t{ -1 }>;
	/// A mapped view of a file mapping.
	using unique_view = unique_resource<void*, detail::unmap_view, std::intptr_t{ 0 }>;
	/// A string that Windows allocated with CoTaskMemAlloc.
	using unique_cotaskmem_string = unique_resource<wchar_t*, detail::free_cotaskmem, std::intptr_t{ 0 }>;
}
