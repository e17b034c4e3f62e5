#pragma once

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <mutex>
#include <string>

#include <spdlog/sinks/base_sink.h>
#include <spdlog/spdlog.h>

// For reports that end the process: the child (standin::RunInChild) writes each record
// (the source file the report named, a tab, the message) to a file that the
// test reads once the child has ended. Each record is flushed before the report
// goes on to end the process.
class ReportFile
{
public:
	explicit ReportFile(std::filesystem::path path) :
		_path(std::move(path))
	{}

	/// \brief In the child: sends every record to the file from now on.
	void capture() const
	{
		auto sink = std::make_shared<Sink>(_path);
		auto logger = std::make_shared<spdlog::logger>("report-file", sink);
		logger->set_level(spdlog::level::trace);
		spdlog::set_default_logger(logger);
	}

	/// \brief In the parent: what the child wrote.
	[[nodiscard]] std::string text() const
	{
		std::ifstream in(_path, std::ios::binary);
		return { std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>() };
	}

private:
	class Sink final : public spdlog::sinks::base_sink<std::mutex>
	{
	public:
		explicit Sink(const std::filesystem::path& path) :
			_out(path, std::ios::binary | std::ios::trunc)
		{}

	protected:
		void sink_it_(const spdlog::details::log_msg& message) override
		{
			_out << (message.source.filename ? message.source.filename : "") << '\t'
				 << std::string_view(message.payload.data(), message.payload.size());
			_out.flush();
		}
		void flush_() override { _out.flush(); }

	private:
		std::ofstream _out;
	};

	std::filesystem::path _path;
};
