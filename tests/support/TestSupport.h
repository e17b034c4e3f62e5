#pragma once

// What tests of every kind make and read alike: the Windows test programs under
// Wine and the native sanitizer build include this same header, so it holds no
// platform code.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include <spdlog/sinks/base_sink.h>
#include <spdlog/spdlog.h>

namespace test_support
{
	/// \brief Bytes no text editor makes: the same for a seed wherever it runs.
	[[nodiscard]] inline std::string Binary(std::size_t size, std::uint64_t seed)
	{
		std::mt19937_64 random(seed);
		std::string bytes(size, '\0');
		for (auto& byte : bytes) {
			byte = static_cast<char>(random());
		}
		return bytes;
	}

	/// \brief The piece that many times over.
	[[nodiscard]] inline std::string Repeat(std::string_view piece, std::size_t times)
	{
		std::string out;
		out.reserve(piece.size() * times);
		for (std::size_t i = 0; i < times; ++i) {
			out += piece;
		}
		return out;
	}

	/// \brief A path given in UTF-8 (as the build hands over its folders, as the
	/// plugin's messages show them). A narrow path would be read in the ANSI code
	/// page under Windows, which has no Cyrillic or Chinese letter of a clone's folder.
	[[nodiscard]] inline std::filesystem::path PathFromUtf8(std::string_view utf8)
	{
		return std::filesystem::path(std::u8string(utf8.begin(), utf8.end()));
	}

	/// \brief A path in UTF-8, the form the plugin's messages and log give it in.
	[[nodiscard]] inline std::string Utf8(const std::filesystem::path& path)
	{
		const auto text = path.u8string();
		return std::string(text.begin(), text.end());
	}

	/// \brief A message as the fatal box shows it: a line of more than 260
	/// characters keeps its first 100 and its last 159 around an ellipsis. The log
	/// keeps the whole line. Characters are code points; so a path, whose length
	/// follows the folder the tree is cloned into, is compared in the box this way.
	[[nodiscard]] inline std::string AsTheBoxShowsIt(std::string_view message)
	{
		constexpr std::size_t limit = 260, head = 100, tail = 159;
		std::string shown;
		while (true) {
			const auto end = message.find('\n');
			const auto line = message.substr(0, end);
			std::vector<std::size_t> starts;
			for (std::size_t at = 0; at < line.size(); ++at) {
				if ((static_cast<unsigned char>(line[at]) & 0xC0) != 0x80) {
					starts.push_back(at);
				}
			}
			if (starts.size() <= limit) {
				shown += line;
			} else {
				shown += std::string(line.substr(0, starts[head])) + "\xE2\x80\xA6" + std::string(line.substr(starts[starts.size() - tail]));
			}
			if (end == std::string_view::npos) {
				return shown;
			}
			shown += '\n';
			message.remove_prefix(end + 1);
		}
	}

	/// \brief One record the code under test logged.
	struct LogRecord
	{
		spdlog::level::level_enum level;
		std::string text;
		std::string file;  ///< the source file the record named, or empty

		/// \brief "<level letter> <text>", e.g. "W interface definition is out of date".
		[[nodiscard]] std::string Line() const
		{
			return std::string(1, spdlog::level::to_short_c_str(level)[0]) + " " + text;
		}
	};

	/// While it lives, the default logger keeps every record at the level given or
	/// above, and nothing reaches a file or standard output; afterwards the previous
	/// default logger is back.
	class RecordedLog
	{
	public:
		explicit RecordedLog(spdlog::level::level_enum level = spdlog::level::trace) :
			_previous(spdlog::default_logger()),
			_sink(std::make_shared<Sink>())
		{
			auto logger = std::make_shared<spdlog::logger>("recorded", _sink);
			logger->set_level(level);
			spdlog::set_default_logger(logger);
		}
		~RecordedLog() { spdlog::set_default_logger(_previous); }
		RecordedLog(const RecordedLog&) = delete;
		RecordedLog& operator=(const RecordedLog&) = delete;

		[[nodiscard]] const std::vector<LogRecord>& records() const { return _sink->records; }
		/// \brief Each record as LogRecord::Line gives it.
		[[nodiscard]] std::vector<std::string> lines() const
		{
			std::vector<std::string> lines;
			for (const auto& record : _sink->records) {
				lines.push_back(record.Line());
			}
			return lines;
		}
		void clear() { _sink->records.clear(); }

	private:
		class Sink final : public spdlog::sinks::base_sink<std::mutex>
		{
		public:
			std::vector<LogRecord> records;

		protected:
			void sink_it_(const spdlog::details::log_msg& message) override
			{
				records.push_back({ message.level, std::string(message.payload.data(), message.payload.size()),
					message.source.filename ? message.source.filename : "" });
			}
			void flush_() override {}
		};

		std::shared_ptr<spdlog::logger> _previous;
		std::shared_ptr<Sink> _sink;
	};
}
