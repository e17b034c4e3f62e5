#pragma once

#include <source_location>
#include <utility>

#include <spdlog/spdlog.h>

namespace SFSE::log
{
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
			spdlog::default_logger_raw()->log(                                                  \
				spdlog::source_loc{ location.file_name(), static_cast<int>(location.line()),    \
					location.function_name() },                                                 \
				spdlog::level::severity, format, std::forward<Args>(args)...);                     \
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
