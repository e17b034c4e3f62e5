#pragma once

#include <cstddef>
#include <source_location>
#include <string>
#include <string_view>
#include <utility>

#include <fmt/format.h>
#include <spdlog/spdlog.h>

namespace SFSE::log
{
	/// The longest message a log line carries, so that the whole line stays within
	/// 512 bytes: 15 for the time, 13 for a thread number of up to ten digits in its
	/// brackets, 4 for the level and 2 for the line end. A longer message, one that
	/// quotes a huge key or path, would run off a viewer's line and a forum post.
	inline constexpr std::size_t kLongestMessage = 512 - 15 - 13 - 4 - 2;

	/// What a cut message ends in, so that a reader sees that and where it is cut.
	inline constexpr std::string_view kCutMark = "... (cut here to fit the log)";

	/// \brief The message as it fits the log's lines: each of its lines cut before
	/// kLongestMessage bytes with kCutMark, never inside a UTF-8 sequence. A
	/// message of several lines goes on under its first one, each within the bound.
	[[nodiscard]] inline std::string Fitted(std::string message)
	{
		std::string out;
		std::size_t start = 0;
		for (;;) {
			const auto end = message.find('\n', start);
			std::string_view line = std::string_view(message).substr(start, end == std::string::npos ? std::string::npos : end - start);
			if (line.size() > kLongestMessage) {
				std::size_t keep = kLongestMessage - kCutMark.size();
				while (keep > 0 && (static_cast<unsigned char>(line[keep]) & 0xC0) == 0x80) {
					--keep;
				}
				out.append(line.substr(0, keep));
				out.append(kCutMark);
			} else {
				out.append(line);
			}
			if (end == std::string::npos) {
				return out;
			}
			out += '\n';
			start = end + 1;
		}
	}

	// Each level is a class template so that the call site's source location can
	// follow a pack of format arguments as a defaulted constructor argument. The
	// pattern does not print the location; it travels with the record all the same.
#define QLK_LOG_LEVEL(name, severity)                                                              \
	template <class... Args>                                                                    \
	struct name                                                                                 \
	{                                                                                           \
		name(spdlog::format_string_t<Args...> format, Args&&... args,                           \
			const std::source_location& location = std::source_location::current())            \
		{                                                                                       \
			auto* logger = spdlog::default_logger_raw();                                        \
			if (logger->should_log(spdlog::level::severity)) {                                  \
				logger->log(spdlog::source_loc{ location.file_name(),                           \
								static_cast<int>(location.line()), location.function_name() },  \
					spdlog::level::severity, "{}",                                              \
					Fitted(fmt::format(format, std::forward<Args>(args)...)));                  \
			}                                                                                   \
		}                                                                                       \
	};                                                                                          \
	template <class... Args>                                                                    \
	name(spdlog::format_string_t<Args...>, Args&&...) -> name<Args...>;

	QLK_LOG_LEVEL(trace, trace)
	QLK_LOG_LEVEL(debug, debug)
	QLK_LOG_LEVEL(info, info)
	QLK_LOG_LEVEL(warn, warn)
	QLK_LOG_LEVEL(error, err)
	QLK_LOG_LEVEL(critical, critical)

#undef QLK_LOG_LEVEL
}
