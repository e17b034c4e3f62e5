#include "CrashReport.h"

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <utility>

#include <fmt/format.h>
#include <windows.h>

#include "Output.h"

// Runs as the process's unhandled-exception filter: the system calls it once every
// frame of the faulting thread has declined the exception, in the first pass,
// before any frame unwinds. So a first-chance exception that a frame takes (the
// game's catch around a callback, the table watch's handler) never reaches it, and
// what it prints stands before whatever the unwind to the system's last handler
// then prints.
//
// The process may be in any state here (a heap or the output's lock held by the
// faulting code), so nothing below allocates or takes a lock of the C runtime:
// each line is built in static storage and written to the output handle at once.

namespace standin
{
	namespace
	{
		// GCC's runtime raises its own C++ exceptions as SEH code "GCC" plus a
		// kind; the C runtime's filter lets an uncaught one go back to the thrower,
		// which calls std::terminate.
		constexpr DWORD kOwnRuntimeMask = 0x20FFFFFF;
		constexpr DWORD kOwnRuntimeCode = 0x20474343;

		constexpr int kMostFrames = 64;
		constexpr std::size_t kMostModules = 16;

		LPTOP_LEVEL_EXCEPTION_FILTER previousFilter = nullptr;

		// The thread that is printing its report: a second thread that faults
		// meanwhile waits its turn, and a fault inside the report itself (the same
		// thread again) prints nothing more.
		std::atomic<DWORD> reportingThread{ 0 };

		std::string_view CodeName(DWORD code)
		{
			switch (code) {
			case EXCEPTION_ACCESS_VIOLATION: return "access violation";
			case EXCEPTION_ILLEGAL_INSTRUCTION: return "illegal instruction";
			case EXCEPTION_PRIV_INSTRUCTION: return "privileged instruction";
			case EXCEPTION_INT_DIVIDE_BY_ZERO: return "integer divide by zero";
			case EXCEPTION_INT_OVERFLOW: return "integer overflow";
			case EXCEPTION_STACK_OVERFLOW: return "stack overflow";
			case EXCEPTION_IN_PAGE_ERROR: return "in-page error";
			case EXCEPTION_DATATYPE_MISALIGNMENT: return "datatype misalignment";
			case EXCEPTION_BREAKPOINT: return "breakpoint";
			case EXCEPTION_NONCONTINUABLE_EXCEPTION: return "noncontinuable exception";
			case 0xC0000374: return "heap corruption";
			case 0xE06D7363: return "C++ exception of Microsoft's runtime";
			default: return "other";
			}
		}

		std::string_view AccessName(ULONG_PTR kind)
		{
			switch (kind) {
			case 0: return "read";
			case 1: return "write";
			case 8: return "execute";
			default: return "other";
			}
		}

		// One output line, built in place.
		class Line
		{
		public:
			template <class... Args>
			void Add(fmt::format_string<Args...> format, Args&&... args)
			{
				const auto written = fmt::format_to_n(_text + _size, Room(), format, std::forward<Args>(args)...);
				_size += std::min(written.size, Room());
			}

			void AddQuoted(std::string_view text)
			{
				QuoteInto(text, [this](std::string_view piece) { Add("{}", piece); });
			}

			void Print()
			{
				_text[_size++] = '\n';
				DWORD written = 0;
				::WriteFile(::GetStdHandle(STD_OUTPUT_HANDLE), _text, static_cast<DWORD>(_size), &written, nullptr);
				_size = 0;
			}

		private:
			// One byte stays free for the line's end.
			[[nodiscard]] std::size_t Room() const { return sizeof(_text) - 1 - _size; }

			char _text[8192];
			std::size_t _size = 0;
		};

		struct Module
		{
			HMODULE handle = nullptr;
			// The file name, as crash logs name a module: UTF-8, no folder.
			char name[MAX_PATH * 3] = {};
			char path[4096] = {};
		};

		// Everything the report works on, kept out of the faulting thread's stack,
		// which may be all but used up.
		struct Report
		{
			Line line;
			CONTEXT context;
			wchar_t widePath[32768];
			Module modules[kMostModules];
			std::size_t moduleCount = 0;
		};
		Report report;

		// The module an address lies in, once looked up; null for an address in none.
		const Module* ModuleAt(std::uintptr_t address)
		{
			HMODULE handle = nullptr;
			if (!::GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
					reinterpret_cast<LPCWSTR>(address), &handle)) {
				return nullptr;
			}
			for (std::size_t i = 0; i < report.moduleCount; ++i) {
				if (report.modules[i].handle == handle) {
					return &report.modules[i];
				}
			}
			static Module overflow;
			Module& module = report.moduleCount < kMostModules ? report.modules[report.moduleCount++] : overflow;
			module = {};
			module.handle = handle;
			const DWORD length = ::GetModuleFileNameW(handle, report.widePath, static_cast<DWORD>(std::size(report.widePath)));
			const int pathBytes = ::WideCharToMultiByte(CP_UTF8, 0, report.widePath, static_cast<int>(length), module.path,
				static_cast<int>(sizeof(module.path) - 1), nullptr, nullptr);
			module.path[std::max(pathBytes, 0)] = '\0';
			const wchar_t* name = report.widePath;
			for (DWORD i = 0; i < length; ++i) {
				if (report.widePath[i] == L'\\' || report.widePath[i] == L'/') {
					name = report.widePath + i + 1;
				}
			}
			const int nameBytes = ::WideCharToMultiByte(CP_UTF8, 0, name, static_cast<int>(report.widePath + length - name),
				module.name, static_cast<int>(sizeof(module.name) - 1), nullptr, nullptr);
			module.name[std::max(nameBytes, 0)] = '\0';
			if (module.name[0] == '\0') {
				fmt::format_to_n(module.name, sizeof(module.name) - 1, "module-{:x}", reinterpret_cast<std::uintptr_t>(handle));
			}
			return &module;
		}

		// A place as crash logs write it and tools/symbolize reads it,
		// MODULE+0xOFFSET from the module's image base; an absolute address when it
		// lies in no module. True when it lies in one.
		bool AddPlace(std::uintptr_t address)
		{
			if (const Module* module = ModuleAt(address)) {
				report.line.Add("{}+0x{:x}", module->name, address - reinterpret_cast<std::uintptr_t>(module->handle));
				return true;
			}
			report.line.Add("0x{:x}", address);
			return false;
		}

		void PrintException(const EXCEPTION_RECORD& record)
		{
			Line& line = report.line;
			line.Add("crash: unhandled code=0x{:08x} name=", record.ExceptionCode);
			line.AddQuoted(CodeName(record.ExceptionCode));
			if (record.ExceptionCode == EXCEPTION_ACCESS_VIOLATION && record.NumberParameters >= 2) {
				line.Add(" access={} address=0x{:x}", AccessName(record.ExceptionInformation[0]), record.ExceptionInformation[1]);
			}
			line.Add(" thread={}", ::GetCurrentThreadId());
			line.Print();
			line.Add("crash: at=");
			AddPlace(reinterpret_cast<std::uintptr_t>(record.ExceptionAddress));
			line.Print();
		}

		[[nodiscard]] bool OnStack(std::uintptr_t address)
		{
			const auto* block = reinterpret_cast<const NT_TIB*>(::NtCurrentTeb());
			return address >= reinterpret_cast<std::uintptr_t>(block->StackLimit) &&
			       address + sizeof(std::uintptr_t) <= reinterpret_cast<std::uintptr_t>(block->StackBase);
		}

		// The return addresses of the faulting thread, from the context of the fault,
		// by the unwind data of each frame's function. A function without unwind data
		// is a leaf (or no code at all, as after a call through a null pointer): its
		// return address is the one on top of the stack. The walk stops at the first
		// place in no module, since nothing there tells how to step further.
		void PrintFrames(const CONTEXT& fault)
		{
			CONTEXT& context = report.context;
			context = fault;
			Line& line = report.line;
			int frames = 0;
			std::string_view stop = "outermost";
			for (int frame = 1;; ++frame) {
				const std::uintptr_t stack = context.Rsp;
				// A return address belongs to the call before it: look the function up
				// there, so that a call at a function's very end, to a function that does
				// not return, is not taken for the next function's.
				const std::uintptr_t lookup = frame == 1 ? context.Rip : context.Rip - 1;
				DWORD64 imageBase = 0;
				if (auto* function = ::RtlLookupFunctionEntry(lookup, &imageBase, nullptr)) {
					void* handlerData = nullptr;
					DWORD64 establisher = 0;
					::RtlVirtualUnwind(UNW_FLAG_NHANDLER, imageBase, context.Rip, function, &context, &handlerData, &establisher, nullptr);
				} else {
					if (!OnStack(context.Rsp)) {
						stop = "stack";
						break;
					}
					context.Rip = *reinterpret_cast<const DWORD64*>(context.Rsp);
					context.Rsp += sizeof(DWORD64);
				}
				if (context.Rip == 0) {
					break;
				}
				if (context.Rsp <= stack || !OnStack(context.Rsp)) {
					stop = "stack";
					break;
				}
				if (frame > kMostFrames) {
					stop = "most";
					break;
				}
				// The call's last byte, which the symbolizer gives the call's line for;
				// the return address itself may be the next line's, or another function's.
				line.Add("crash: frame={} call=", frame);
				const bool inModule = AddPlace(context.Rip - 1);
				line.Print();
				frames = frame;
				if (!inModule) {
					stop = "no-module";
					break;
				}
			}
			line.Add("crash: frames={} end={}", frames, stop);
			line.Print();
		}

		// What tells one build of a module from another: tools/symbolize compares
		// them with the file it is given.
		void PrintModules()
		{
			for (std::size_t i = 0; i < report.moduleCount; ++i) {
				const Module& module = report.modules[i];
				const auto base = reinterpret_cast<std::uintptr_t>(module.handle);
				const auto& dos = *reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
				const auto& headers = *reinterpret_cast<const IMAGE_NT_HEADERS64*>(base + dos.e_lfanew);
				Line& line = report.line;
				line.Add("crash: module name=");
				line.AddQuoted(module.name);
				line.Add(" base=0x{:x} size=0x{:x} timestamp=0x{:08x} path=", base, headers.OptionalHeader.SizeOfImage,
					headers.FileHeader.TimeDateStamp);
				line.AddQuoted(module.path);
				line.Print();
			}
		}

		LONG WINAPI OnUnhandledException(EXCEPTION_POINTERS* exception)
		{
			const LONG before = previousFilter ? previousFilter(exception) : EXCEPTION_CONTINUE_SEARCH;
			const EXCEPTION_RECORD& record = *exception->ExceptionRecord;
			if (before == EXCEPTION_CONTINUE_EXECUTION || (record.ExceptionCode & kOwnRuntimeMask) == kOwnRuntimeCode) {
				return before;
			}
			const DWORD self = ::GetCurrentThreadId();
			for (DWORD idle = 0; !reportingThread.compare_exchange_weak(idle, self); idle = 0) {
				if (idle == self) {
					return before;
				}
				::Sleep(1);
			}
			report.moduleCount = 0;
			PrintException(record);
			PrintFrames(*exception->ContextRecord);
			PrintModules();
			reportingThread = 0;
			return before;
		}
	}

	void ReportCrashes()
	{
		// The C runtime's filter stays first in line: it gives an uncaught exception
		// of the stand-in's own runtime back to std::terminate.
		previousFilter = ::SetUnhandledExceptionFilter(&OnUnhandledException);
	}
}
