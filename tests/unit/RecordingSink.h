/*
 * Captures spdlog output in memory: while a RecordedLog lives, the default logger writes to its
 * RecordingSink, and lines() reads back what arrived.
 */
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <spdlog/sinks/base_sink.h>
#include <spdlog/spdlog.h>

// Keeps every record the code under test logs, as "<level letter> <text>", and
// puts the previous default logger back afterwards.
class RecordingSink final : public spdlog::sinks::base_sink<std::mutex>
{
public:
	std::vector<std::string> lines;

protected:
	void sink_it_(const spdlog::details::log_msg& message) override
	{
		// Takes the raw payload, so no pattern or timestamp gets in; its length is passed because
		// the view need not be null-terminated.
		lines.push_back(std::string(1, spdlog::level::to_short_c_str(message.level)[0]) + " " +
			std::string(message.payload.data(), message.payload.size()));
	}
	void flush_() override {}
};

class RecordedLog
{
public:
	RecordedLog() :
		_previous(spdlog::default_logger()),
		_sink(std::make_shared<RecordingSink>())
	{
		auto logger = std::make_shared<spdlog::logger>("recorded", _sink);
		// A new logger starts at info, which would drop trace and debug records.
		logger->set_level(spdlog::level::trace);
		spdlog::set_default_logger(logger);
	}
	~RecordedLog() { spdlog::set_default_logger(_previous); }

	[[nodiscard]] const std::vector<std::string>& lines() const { return _sink->lines; }

private:
	std::shared_ptr<spdlog::logger> _previous;
	std::shared_ptr<RecordingSink> _sink;
};
