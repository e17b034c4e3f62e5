#pragma once

#include <mutex>
#include <string>

#include <spdlog/details/null_mutex.h>
#include <spdlog/sinks/base_sink.h>

#include <windows.h>

namespace SFSE::log
{
	/// Sends each formatted line to the debugger's output, and only while a debugger
	/// is attached: without one, OutputDebugStringA would be wasted work on every line.
	/// The base sink takes the lock; this sink takes none of its own.
	template <class Mutex>
	class debugger_output_sink final : public spdlog::sinks::base_sink<Mutex>
	{
	protected:
		void sink_it_(const spdlog::details::log_msg& message) override
		{
			if (!::IsDebuggerPresent()) {
				return;
			}
			spdlog::memory_buf_t formatted;
			spdlog::sinks::base_sink<Mutex>::formatter_->format(message, formatted);
			formatted.push_back('\0');
			::OutputDebugStringA(formatted.data());
		}

		void flush_() override {}
	};

	using debugger_output_sink_mt = debugger_output_sink<std::mutex>;
	using debugger_output_sink_st = debugger_output_sink<spdlog::details::null_mutex>;
}
