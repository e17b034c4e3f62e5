/*
 * Swaps spdlog's default logger for one that copies each message, its level and its source file
 * into a vector, and restores the former logger on destruction. Nested instances therefore have to
 * end in reverse order of creation.
 */
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <spdlog/sinks/base_sink.h>
#include <spdlog/spdlog.h>

// Keeps each record logged while it lives, with the source file the report
// named, and puts the previous default logger back afterwards.
class RecordedReports
{
public:
	struct Record
	{
		spdlog::level::level_enum level;
		std::string message;
		std::string file;
	};

	RecordedReports() :
		_previous(spdlog::default_logger()),
		_sink(std::make_shared<Sink>())
	{
		auto logger = std::make_shared<spdlog::logger>("recorded", _sink);
		logger->set_level(spdlog::level::trace);
		spdlog::set_default_logger(logger);
	}
	~RecordedReports() { spdlog::set_default_logger(_previous); }
	RecordedReports(const RecordedReports&) = delete;
	RecordedReports& operator=(const RecordedReports&) = delete;

	[[nodiscard]] const std::vector<Record>& records() const { return _sink->records; }

private:
	class Sink final : public spdlog::sinks::base_sink<std::mutex>
	{
	public:
		std::vector<Record> records;

	protected:
		void sink_it_(const spdlog::details::log_msg& message) override
		{
			// The payload is a view that need not outlast this call, so its text is copied. A log
			// call without a source location has a null filename, kept as an empty string.
			records.push_back({ message.level, std::string(message.payload.data(), message.payload.size()),
				message.source.filename ? message.source.filename : "" });
		}
		void flush_() override {}
	};

	std::shared_ptr<spdlog::logger> _previous;
	std::shared_ptr<Sink> _sink;
};
