#include "TableWatch.h"

#include <cerrno>
#include <cstdint>
#include <cwchar>
#include <mutex>
#include <string>

#include <sys/stat.h>

#include <fmt/format.h>

#include "ImportPatch.h"
#include "Output.h"
#include "REL/ID/SharedTable.h"

namespace standin
{
	namespace
	{
		// A row is 4 bytes: a slot of a direct index, half a pair of a table of pairs.
		constexpr std::uint64_t kRowSize = sizeof(std::uint32_t);

		// A test that never sets the event must not leave a game behind for ever.
		constexpr DWORD kLongestPause = 60000;

		struct Pause
		{
			std::uint32_t row = 0;
			std::wstring resumeEvent;
			std::uintptr_t page = 0;
			std::uintptr_t pageSize = 0;
			std::uintptr_t rows = 0;  // the first row of the table that holds the page
			bool armed = false;
			bool done = false;
			bool hang = false;  // spin for ever instead of waiting for the event
			std::mutex mutex;
		};
		Pause pause;

		LPVOID WINAPI WatchedMapViewOfFile(HANDLE mapping, DWORD access, DWORD offsetHigh, DWORD offsetLow, SIZE_T bytes)
		{
			void* view = ::MapViewOfFile(mapping, access, offsetHigh, offsetLow, bytes);
			const std::uint64_t at = sizeof(REL::database::table_header) + std::uint64_t{ pause.row } * kRowSize;
			if (!view || pause.done || (access & FILE_MAP_WRITE) == 0 || bytes <= at) {
				return view;
			}
			// A view the plugin may write is a table it attaches to or builds: the page
			// of that row becomes read-only, so a write into it faults into OnWrite
			// below. The latest such view is the one watched: a table found unfinished
			// is left for another the plugin then builds.
			const DWORD error = ::GetLastError();
			SYSTEM_INFO system{};
			::GetSystemInfo(&system);
			const auto start = reinterpret_cast<std::uintptr_t>(view);
			pause.pageSize = system.dwPageSize;
			pause.page = (start + at) & ~(pause.pageSize - 1);
			pause.rows = start + sizeof(REL::database::table_header);
			DWORD old = 0;
			pause.armed = ::VirtualProtect(reinterpret_cast<void*>(pause.page), pause.pageSize, PAGE_READONLY, &old) != FALSE;
			PrintLine(fmt::format("standin: table-pause {} row={}", pause.armed ? "armed" : "failed", pause.row));
			::SetLastError(error);
			return view;
		}

		LONG CALLBACK OnWrite(EXCEPTION_POINTERS* exception)
		{
			const auto* record = exception->ExceptionRecord;
			if (record->ExceptionCode != EXCEPTION_ACCESS_VIOLATION || record->NumberParameters < 2 || record->ExceptionInformation[0] != 1) {
				return EXCEPTION_CONTINUE_SEARCH;
			}
			const std::uintptr_t address = record->ExceptionInformation[1];
			if (!pause.armed || address < pause.page || address >= pause.page + pause.pageSize) {
				return EXCEPTION_CONTINUE_SEARCH;
			}
			// Every thread that writes there waits here until the first has been resumed.
			const std::lock_guard guard(pause.mutex);
			if (pause.hang) {
				HangForEver("table");
			}
			if (!pause.done) {
				pause.done = true;
				PrintLine(fmt::format("standin: table-paused row={}", (address - pause.rows) / kRowSize));
				const HANDLE resume = pause.resumeEvent.empty() ? nullptr : ::OpenEventW(SYNCHRONIZE, FALSE, pause.resumeEvent.c_str());
				const DWORD waited = resume ? ::WaitForSingleObject(resume, kLongestPause) : (::Sleep(kLongestPause), WAIT_TIMEOUT);
				if (resume) {
					::CloseHandle(resume);
				}
				DWORD old = 0;
				::VirtualProtect(reinterpret_cast<void*>(pause.page), pause.pageSize, PAGE_READWRITE, &old);
				PrintLine(waited == WAIT_OBJECT_0 ? "standin: table-resumed" : "standin: table-resumed after=timeout");
			}
			return EXCEPTION_CONTINUE_EXECUTION;
		}

		DWORD pauseAfterUnlock = 0;

		BOOL WINAPI SlowReleaseMutex(HANDLE mutex)
		{
			const BOOL released = ::ReleaseMutex(mutex);
			const DWORD error = ::GetLastError();
			::Sleep(pauseAfterUnlock);
			::SetLastError(error);
			return released;
		}

		// The C runtime both modules share sets the errno the plugin reads.
		int __cdecl DeniedWstat64(const wchar_t* path, struct _stat64* buffer)
		{
			if (path != nullptr && std::wcsstr(path, L"versionlib-") != nullptr) {
				errno = EACCES;
				return -1;
			}
			return ::_wstat64(path, buffer);
		}

		HANDLE WINAPI WatchedCreateMutexW(LPSECURITY_ATTRIBUTES attributes, BOOL initialOwner, LPCWSTR name)
		{
			const HANDLE mutex = ::CreateMutexW(attributes, initialOwner, name);
			const DWORD error = ::GetLastError();
			PrintLine(fmt::format("plugin: create-mutex name={} -> {}", name ? Quote(Narrow(name)) : std::string("null"), mutex ? "made" : "failed"));
			::SetLastError(error);
			return mutex;
		}
	}

	void WatchOffsetTable(HMODULE plugin, const Options& options)
	{
		if (options.denyAddressLibraryLookup) {
			PrintLine(fmt::format("standin: addrlib-lookup-denied slots={}",
				PatchImport(plugin, "msvcrt.dll", "_wstat64", reinterpret_cast<void*>(&DeniedWstat64))));
		}
		if (options.pauseTableAt || options.hangAt == HangAt::table) {
			pause.row = options.pauseTableAt.value_or(0);
			pause.hang = !options.pauseTableAt;
			pause.resumeEvent = options.resumeEvent;
			::AddVectoredExceptionHandler(1, &OnWrite);
			PrintLine(fmt::format("standin: table-pause-hook slots={}",
				PatchImport(plugin, "kernel32.dll", "MapViewOfFile", reinterpret_cast<void*>(&WatchedMapViewOfFile))));
		}
		if (options.pauseAfterUnlock) {
			pauseAfterUnlock = *options.pauseAfterUnlock;
			PrintLine(fmt::format("standin: unlock-pause-hook slots={}",
				PatchImport(plugin, "kernel32.dll", "ReleaseMutex", reinterpret_cast<void*>(&SlowReleaseMutex))));
		}
		if (options.showTableLock) {
			PrintLine(fmt::format("standin: mutex-hook slots={}",
				PatchImport(plugin, "kernel32.dll", "CreateMutexW", reinterpret_cast<void*>(&WatchedCreateMutexW))));
		}
	}
}
