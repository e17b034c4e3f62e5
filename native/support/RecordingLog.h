#pragma once

// Installs a default logger that keeps every line, so a case can check what the
// plugin logged and nothing reaches standard output.

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <spdlog/sinks/base_sink.h>
#include <spdlog/spdlog.h>

namespace native
{
	struct LogLine
	{
		spdlog::level::level_enum level;
		std::string text;
	};

	class RecordingSink final : public spdlog::sinks::base_sink<std::mutex>
	{
	public:
		std::vector<LogLine> lines;

	protected:
		void sink_it_(const spdlog::details::log_msg& message) override
		{
			lines.push_back({ message.level, std::string(message.payload.data(), message.payload.size()) });
		}
		void flush_() override {}
	};

	/// \brief Makes a recording logger the default one and returns its sink.
	inline std::shared_ptr<RecordingSink> RecordLog()
	{
		auto sink = std::make_shared<RecordingSink>();
		auto logger = std::make_shared<spdlog::logger>("Global", sink);
		logger->set_level(spdlog::level::info);
		spdlog::drop_all();
		spdlog::set_default_logger(logger);
		return sink;
	}
}
