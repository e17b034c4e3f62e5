#pragma once

// Runs the stand-in game (standin-game.exe) from a test: a fresh working folder,
// optional settings files in data/sfse/plugins/ there, the run with its output
// captured, and helpers that read the output lines and the plugin's log file.
//
//   auto run = standin::Run({ .customSettings = "MainMenu.UI.Delay = true\n" });
//   EXPECT_EQ(run.exitCode, 0u) << run.Describe();
//   EXPECT_TRUE(standin::HasLines(run, { R"(host: register-listener handle=7 handle-matches=yes sender="SFSE" listener=non-null -> true)" }));
//   EXPECT_EQ(run.Setting("uMainMenuDelayBeforeAllowSkip:General")->Get("after"), "5000");

#include <cstdint>
#include <filesystem>
#include <functional>
#include <initializer_list>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

namespace standin
{
	/// \brief The key=value tokens of one output line. Quoted values come back
	/// unescaped; a bare word without "=" is a key with an empty value; the word
	/// after "->" is stored under the key "result".
	struct Fields
	{
		std::string line;  // the whole line as printed
		std::map<std::string, std::string> values;
		std::vector<std::string> words;  // every token in order, unquoted

		[[nodiscard]] bool Has(std::string_view key) const;
		/// \brief The value of key; empty when the key is absent.
		[[nodiscard]] std::string Get(std::string_view key) const;
	};

	/// \brief Splits the tokens of a line (after its prefix) as the stand-in prints them.
	[[nodiscard]] Fields ParseFields(std::string_view line);

	/// \brief One line of the plugin's log: "[time] [thread] [L] message".
	struct LogLine
	{
		std::string time;
		std::string thread;
		char level = '?';  // I, W, E, C, ...
		std::string message;
		std::string raw;
	};

	struct RunOptions
	{
		/// Switches for standin-game, as on its command line (UTF-8).
		std::vector<std::string> args{};
		/// Content of data/sfse/plugins/quiet-lobby-kit.toml; none: no file.
		std::optional<std::string> defaultSettings{};
		/// Content of data/sfse/plugins/quiet-lobby-kit_custom.toml; none: no file.
		std::optional<std::string> customSettings{};
		/// Further files below the working folder: relative path (forward slashes), bytes.
		std::vector<std::pair<std::string, std::string>> files{};
		/// Plugin DLL to load; empty: the built quiet-lobby-kit.dll.
		std::string plugin{};
		/// Delete the plugin's log before the run and read it afterwards. Tests that
		/// do this need the ctest property RESOURCE_LOCK qlk_logfile.
		bool readLog = false;
		/// Name of the working folder below the runs folder; empty: made from the
		/// current test's name and a counter.
		std::string folder{};
		/// The run's deadline: a run still going after this long is ended, with every
		/// process it started, and the test fails naming the run and its command line.
		unsigned timeoutMilliseconds = 60000;
		/// Install the game in the working folder as a player does: the stand-in's
		/// executable and steam_api64.dll in it, the plugin in its Data\SFSE\Plugins,
		/// and run that copy. The working folder's name is then the game folder's.
		bool installGame = false;
		/// With installGame: the bytes of the executable to install instead of the
		/// built stand-in's (see PatchedStandinImage).
		std::optional<std::string> gameImage{};
		/// Started only: the game runs under the test program as its debugger, which
		/// must then answer its debug events (WaitForDebugEvent, ContinueDebugEvent) on
		/// the thread that started it, up to its exit event, before Finish.
		bool debugged = false;
	};

	/// \brief The exit code of the processes of a run that the driver ended (at its
	/// deadline, or when the test leaves it running).
	inline constexpr std::uint32_t kEndedExitCode = 0xDEAD;

	struct RunResult
	{
		std::uint32_t exitCode = 0;
		bool timedOut = false;  // ended at its deadline
		std::string commandLine;  // as started, UTF-8
		std::string out;
		std::string err;
		std::vector<std::string> lines;     // stdout split into lines, CR removed
		std::filesystem::path folder;       // the working folder of the run
		std::optional<std::vector<LogLine>> log;  // with RunOptions::readLog, when the file exists
		std::string logText;

		/// \brief True when a line equals text exactly.
		[[nodiscard]] bool Has(std::string_view text) const;
		/// \brief Lines that start with prefix, in order.
		[[nodiscard]] std::vector<std::string> Lines(std::string_view prefix) const;
		[[nodiscard]] std::size_t Count(std::string_view prefix) const;
		/// \brief Fields of every line that starts with prefix.
		[[nodiscard]] std::vector<Fields> All(std::string_view prefix) const;
		/// \brief Fields of the first line that starts with prefix.
		[[nodiscard]] std::optional<Fields> First(std::string_view prefix) const;

		/// \brief The stand-in got through its whole run ("standin: done").
		[[nodiscard]] bool Completed() const;
		/// \brief Calls of one game function: "ReadMember", "CallMethod" or "ReleaseValue".
		[[nodiscard]] std::vector<Fields> GameCalls(std::string_view function) const;
		/// \brief The report line of one of the four edited settings (name, kind,
		/// before, after, bytes-before, bytes-after, entry, pointer, old-text, absent).
		[[nodiscard]] std::optional<Fields> Setting(std::string_view name) const;
		[[nodiscard]] std::vector<std::string> ChildrenBefore() const;
		[[nodiscard]] std::vector<std::string> ChildrenAfter() const;
		/// \brief The release counts of a child (fetched, fetched-managed, released).
		[[nodiscard]] std::optional<Fields> Releases(std::string_view child) const;
		/// \brief Caption and text of a captured message box, unescaped.
		[[nodiscard]] std::optional<std::pair<std::string, std::string>> Box() const;
		/// \brief Log lines at the level with the message, exactly.
		[[nodiscard]] std::size_t LogCount(char level, std::string_view message) const;
		/// \brief The messages of the log lines at one level ('E', 'W', ...), in order.
		[[nodiscard]] std::vector<std::string> LogMessages(char level) const;

		/// \brief Exit code, stdout, stderr and log, for failure messages and traces.
		[[nodiscard]] std::string Describe() const;
	};

	/// \brief Runs standin-game.exe in a fresh working folder as asked. Every process
	/// of the run is ended when Run returns, or when the test program dies.
	[[nodiscard]] RunResult Run(const RunOptions& request);

	/// A stand-in run in the background, for a test that acts while it runs: waits
	/// for one of its lines, starts another game meanwhile, or kills it.
	class Started
	{
	public:
		/// \brief Starts standin-game.exe as Run does, without waiting for it.
		explicit Started(const RunOptions& request);
		/// Ends the run, with every process it started, if it still goes.
		~Started();
		Started(const Started&) = delete;
		Started& operator=(const Started&) = delete;

		/// \brief Waits until a line starting with prefix has come: false when the
		/// run ended without it or the time is up first.
		[[nodiscard]] bool WaitForLine(std::string_view prefix, unsigned timeoutMilliseconds = 30000);
		/// \brief Ends the started program at once, as a player's task manager would:
		/// exit code kKilledExitCode. What it started ends with Finish or the destructor.
		void Kill();
		/// \brief Waits for the end of the run (at most until its deadline) and gives its result.
		[[nodiscard]] RunResult Finish();

		static constexpr std::uint32_t kKilledExitCode = 0x4B1;

	private:
		struct State;
		std::unique_ptr<State> _state;
	};

	/// \brief Runs any program with the arguments in the folder (empty: the current
	/// one), with its output captured and its deadline kept like a stand-in run's;
	/// its standard input is the file given, or nothing.
	[[nodiscard]] RunResult RunProgram(const std::filesystem::path& program, const std::vector<std::string>& args,
		const std::filesystem::path& folder = {}, unsigned deadlineMilliseconds = 60000, const std::filesystem::path& input = {});

	/// \brief act run alone in a copy of this test program, as the child of a death
	/// test: the copy runs the current test again with key in its environment, and
	/// there RunInChild runs act, then exits with 0, for that key and does nothing
	/// for any other. The result is the copy's exit code and output (in the copy, an
	/// empty one). GoogleTest's own death tests start the copy through the ANSI API,
	/// which cannot name a program in a folder with letters outside the ANSI code page.
	[[nodiscard]] RunResult RunInChild(std::string_view key, const std::function<void()>& act, unsigned deadlineMilliseconds = 60000);

	/// \brief Every line present (any order).
	[[nodiscard]] ::testing::AssertionResult HasLines(const RunResult& run, std::initializer_list<std::string_view> lines);
	[[nodiscard]] ::testing::AssertionResult HasLines(const RunResult& run, const std::vector<std::string>& lines);
	/// \brief The lines present in this order, others between them allowed.
	[[nodiscard]] ::testing::AssertionResult HasLinesInOrder(const RunResult& run, const std::vector<std::string>& lines);
	/// \brief None of the lines present.
	[[nodiscard]] ::testing::AssertionResult LacksLines(const RunResult& run, const std::vector<std::string>& lines);
	/// \brief No line starts with any of the prefixes.
	[[nodiscard]] ::testing::AssertionResult LacksPrefixes(const RunResult& run, const std::vector<std::string>& prefixes);

	/// \brief Holds the lock on the plugin's shared offset table alone, as a
	/// stand-in run with a crafted address library does, for as long as it lives.
	/// For in-process tests that load an address library of version 1.7.36.0
	/// themselves: no stand-in run then attaches to their table or they to its.
	class ExclusiveOffsetTable
	{
	public:
		ExclusiveOffsetTable();
		~ExclusiveOffsetTable();
		ExclusiveOffsetTable(const ExclusiveOffsetTable&) = delete;
		ExclusiveOffsetTable& operator=(const ExclusiveOffsetTable&) = delete;

	private:
		void* _file = nullptr;
	};

	/// \brief The built stand-in's executable with every UTF-16 copy of from (as in its
	/// version resource) replaced by to, of the same length; nothing when it holds none.
	[[nodiscard]] std::optional<std::string> PatchedStandinImage(std::string_view from, std::string_view to);

	/// \brief A path in Windows form: a Unix path becomes Z: plus the path with backslashes.
	[[nodiscard]] std::wstring WindowsPath(std::string_view path);
	[[nodiscard]] std::filesystem::path StandinExe();
	[[nodiscard]] std::filesystem::path PluginDll();
	[[nodiscard]] std::filesystem::path ProbeDll();
	[[nodiscard]] std::filesystem::path RunsFolder();

	/// \brief Documents\My Games\Starfield\SFSE\Logs\quiet-lobby-kit.log.
	[[nodiscard]] std::filesystem::path PluginLogPath();
	[[nodiscard]] std::optional<std::string> ReadPluginLog();
	[[nodiscard]] std::vector<LogLine> ParseLog(std::string_view text);
	void RemovePluginLog();

	/// \brief A file's bytes, or none.
	[[nodiscard]] std::optional<std::string> ReadFile(const std::filesystem::path& path);
	void WriteFile(const std::filesystem::path& path, std::string_view bytes);
}
