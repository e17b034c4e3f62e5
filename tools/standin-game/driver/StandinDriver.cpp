#include "StandinDriver.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <fstream>
#include <iterator>
#include <memory>
#include <mutex>
#include <sstream>
#include <thread>

#include <windows.h>
#include <knownfolders.h>
#include <shlobj.h>

#include "CommandLine.h"
#include "OffsetTableLock.h"
#include "SFSE/ModuleFileName.h"

namespace standin
{
	namespace
	{
		std::wstring Widen(std::string_view text)
		{
			if (text.empty()) {
				return {};
			}
			const int size = ::MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
			// A failed measuring call returns 0, which gives an empty string; the second call then
			// has no room to write into.
			std::wstring result(static_cast<std::size_t>(std::max(size, 0)), L'\0');
			::MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), result.data(), size);
			return result;
		}

		std::string Narrow(std::wstring_view text)
		{
			if (text.empty()) {
				return {};
			}
			// The length is passed, so the size holds no terminator and a NUL inside the text does
			// not end it.
			const int size = ::WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr);
			std::string result(static_cast<std::size_t>(std::max(size, 0)), '\0');
			::WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), result.data(), size, nullptr, nullptr);
			return result;
		}


		// Owns one Windows handle. Two owners would close it twice, and by the second time the
		// value may belong to something else, so copying is off.
		struct Handle
		{
			HANDLE value = nullptr;
			Handle() = default;
			explicit Handle(HANDLE h) : value(h) {}
			Handle(const Handle&) = delete;
			Handle& operator=(const Handle&) = delete;
			~Handle() { reset(); }
			void reset()
			{
				// Both values mean no handle: CreateFileW fails with INVALID_HANDLE_VALUE,
				// CreateJobObjectW with null.
				if (value && value != INVALID_HANDLE_VALUE) {
					::CloseHandle(value);
				}
				// Null makes a second reset, such as the destructor's after an early one, do
				// nothing.
				value = nullptr;
			}
		};

		// Reads until ReadFile fails, which for a pipe happens once its last write end is closed.
		// A process that still holds one keeps this waiting.
		std::string Drain(HANDLE pipe)
		{
			std::string text;
			char buffer[4096];
			DWORD read = 0;
			while (::ReadFile(pipe, buffer, sizeof(buffer), &read, nullptr) && read > 0) {
				text.append(buffer, read);
			}
			return text;
		}

		// "a\r\nb" gives a and b. A final newline adds no empty line, but an empty line in the
		// middle is kept. Text after the last newline counts as a line, even if more of it is
		// still to come.
		std::vector<std::string> SplitLines(std::string_view text)
		{
			std::vector<std::string> lines;
			std::size_t start = 0;
			while (start < text.size()) {
				std::size_t end = text.find('\n', start);
				if (end == std::string_view::npos) {
					end = text.size();
				}
				std::string line(text.substr(start, end - start));
				if (!line.empty() && line.back() == '\r') {
					line.pop_back();
				}
				lines.push_back(std::move(line));
				start = end + 1;
			}
			return lines;
		}

		std::string LastLines(const std::vector<std::string>& lines, std::size_t count)
		{
			std::string text;
			// With 12 lines and a count of 10 this starts at index 2. The comparison keeps the
			// unsigned subtraction from wrapping when there are fewer lines than count.
			for (std::size_t i = lines.size() > count ? lines.size() - count : 0; i < lines.size(); ++i) {
				text += "    " + lines[i] + "\n";
			}
			return text.empty() ? "    (none)\n" : text;
		}

		std::string CurrentTestName()
		{
			std::string name = "run";
			if (const auto* info = ::testing::UnitTest::GetInstance()->current_test_info()) {
				name = std::string(info->test_suite_name()) + "." + info->name();
			}
			for (char& c : name) {
				// Names of parameterised tests hold slashes: All/Menu.Case/0 becomes
				// All_Menu.Case_0, one folder name and not a path. The cast is needed because
				// isalnum is undefined for a negative char.
				if (!std::isalnum(static_cast<unsigned char>(c)) && c != '.' && c != '-' && c != '_') {
					c = '_';
				}
			}
			return name;
		}

		std::string FolderNameForCurrentTest()
		{
			const std::string name = CurrentTestName();
			// Counted by the cleaned name for the life of the test program: the first run of a
			// test gets -1, the second -2, so that Prepare does not wipe the folder of the run
			// before.
			static std::map<std::string, int> counters;
			return name + "-" + std::to_string(++counters[name]);
		}

		// The text of a quoted token, with the stand-in's escapes undone.
		std::string Unquote(std::string_view token)
		{
			std::string text;
			// The bounds leave out the two quote marks. In "a\x1f" the backslash leads to x, the
			// digits 1f become the one byte 31, and i moves past both.
			for (std::size_t i = 1; i + 1 < token.size(); ++i) {
				char c = token[i];
				if (c == '\\' && i + 2 < token.size()) {
					const char e = token[++i];
					switch (e) {
					case 'n': c = '\n'; break;
					case 'r': c = '\r'; break;
					case 't': c = '\t'; break;
					case 'x':
						if (i + 2 < token.size()) {
							c = static_cast<char>(std::stoi(std::string(token.substr(i + 1, 2)), nullptr, 16));
							i += 2;
						}
						break;
					// An escaped quote or backslash stands for itself.
					default: c = e; break;
					}
				}
				text.push_back(c);
			}
			return text;
		}

		// Tokens split at blanks outside double quotes; a quoted part is kept with its quotes.
		std::vector<std::string> Tokens(std::string_view line)
		{
			std::vector<std::string> tokens;
			std::string current;
			bool quoted = false;
			bool any = false;
			for (std::size_t i = 0; i < line.size(); ++i) {
				const char c = line[i];
				if (quoted) {
					current.push_back(c);
					// The character after a backslash is taken along with it, so that an escaped
					// quote does not end the quoted part.
					if (c == '\\' && i + 1 < line.size()) {
						current.push_back(line[++i]);
					} else if (c == '"') {
						quoted = false;
					}
				} else if (c == ' ') {
					// any is false between tokens, so several blanks in a row make no empty token.
					// ParseFields relies on that when it calls front().
					if (any) {
						tokens.push_back(current);
					}
					current.clear();
					any = false;
				} else {
					any = true;
					current.push_back(c);
					quoted = c == '"';
				}
			}
			if (any) {
				tokens.push_back(current);
			}
			return tokens;
		}

		// The bare word null and the quoted text "null" both come out as null, so a caller cannot
		// tell them apart afterwards.
		std::string TokenValue(std::string_view token)
		{
			if (token.size() >= 2 && token.front() == '"' && token.back() == '"') {
				return Unquote(token);
			}
			return std::string(token);
		}

		bool StartsWith(std::string_view text, std::string_view prefix)
		{
			// substr stops at the end of text, so a text shorter than the prefix compares unequal
			// instead of throwing.
			return text.substr(0, prefix.size()) == prefix;
		}

		std::filesystem::path FromBuild(const char* path)
		{
			return std::filesystem::path(WindowsPath(path));
		}
	}

	namespace
	{
		// Stdout is read as it comes, so that a test can act on a line while the
		// program still runs; stderr is only wanted at the end.
		class Process
		{
		public:
			Process(const std::filesystem::path& program, const std::vector<std::string>& args, const std::filesystem::path& folder, RunResult& result,
				const std::filesystem::path& input = {}, bool debugged = false)
			{
				// A step that fails from here on leaves _process empty and its reason in
				// _startError, and the caller learns of it from Finish. Of result only folder and
				// commandLine are written here; no reference to it is kept.
				std::wstring commandLine = QuoteArgument(program.wstring());
				for (const auto& argument : args) {
					commandLine += L" " + QuoteArgument(Widen(argument));
				}
				result.folder = folder;
				result.commandLine = Narrow(commandLine);
				_name = folder.empty() ? CurrentTestName() + " of " + Narrow(program.filename().wstring()) : Narrow(folder.filename().wstring());

				// The job ends every process of the run when its last handle closes: when
				// this object goes, and when the test program dies without running any more
				// of its code (ctest's timeout kills it so). The handle is not inheritable:
				// a process of the run holding it would keep the job open.
				_job.value = ::CreateJobObjectW(nullptr, nullptr);
				JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
				limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
				if (!_job.value || !::SetInformationJobObject(_job.value, JobObjectExtendedLimitInformation, &limits, sizeof(limits))) {
					_startError = "no job object for the run, error " + std::to_string(::GetLastError());
					return;
				}
				// Both ends of each pipe are made inheritable for the child's sake; the read ends
				// are taken out again below, so that the child gets no copy of them.
				SECURITY_ATTRIBUTES inherit{ sizeof(inherit), nullptr, TRUE };
				HANDLE outRead = nullptr, outWrite = nullptr, errRead = nullptr, errWrite = nullptr;
				::CreatePipe(&outRead, &outWrite, &inherit, 0);
				::CreatePipe(&errRead, &errWrite, &inherit, 0);
				_outReader.value = outRead;
				_errReader.value = errRead;
				// These owners close the write ends on an early return too.
				Handle outWriter(outWrite), errWriter(errWrite);
				::SetHandleInformation(outRead, HANDLE_FLAG_INHERIT, 0);
				::SetHandleInformation(errRead, HANDLE_FLAG_INHERIT, 0);
				// Without an input the program reads NUL and meets the end of input at once,
				// instead of waiting on the test program's own input.
				Handle inputFile(::CreateFileW(input.empty() ? L"NUL" : input.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
					OPEN_EXISTING, 0, nullptr));
				if (inputFile.value == INVALID_HANDLE_VALUE) {
					_startError = "cannot open the input " + Narrow(input.wstring()) + ", error " + std::to_string(::GetLastError());
					return;
				}

				STARTUPINFOW startup{};
				startup.cb = sizeof(startup);
				startup.dwFlags = STARTF_USESTDHANDLES;
				startup.hStdInput = inputFile.value;
				startup.hStdOutput = outWrite;
				startup.hStdError = errWrite;
				PROCESS_INFORMATION process{};
				const std::wstring folderText = folder.wstring();
				// Suspended until it is in the job, so that nothing it starts escapes it.
				const DWORD flags = CREATE_SUSPENDED | (debugged ? DEBUG_ONLY_THIS_PROCESS : 0);
				// CreateProcessW may write into the command line, hence the mutable buffer. An
				// empty folder becomes a null pointer, which gives the child the current folder of
				// this program.
				const bool started = StartProcessRetryingBusyWine([&] {
					return ::CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, TRUE, flags, nullptr,
							   folder.empty() ? nullptr : folderText.c_str(), &startup, &process) != FALSE;
				});
				if (!started) {
					_startError = "CreateProcessW failed with error " + std::to_string(::GetLastError()) + " for " + Narrow(commandLine);
					return;
				}
				_process.value = process.hProcess;
				_thread.value = process.hThread;
				if (!::AssignProcessToJobObject(_job.value, process.hProcess)) {
					// The program is still suspended and not in the job, so it is ended directly.
					// Emptying _process then makes Finish treat the run as one that never started.
					_startError = "AssignProcessToJobObject failed with error " + std::to_string(::GetLastError()) + " for " + Narrow(commandLine);
					::TerminateProcess(process.hProcess, kEndedExitCode);
					::WaitForSingleObject(process.hProcess, INFINITE);
					_process.reset();
					return;
				}
				::ResumeThread(process.hThread);
				// Only the child may hold the write ends now, or the reads never see the end.
				outWriter.reset();
				errWriter.reset();

				// Each pipe has its own thread: read one after the other, a program that fills the
				// second pipe would stop in its write while the first read waits for it to end.
				_errThread = std::thread([this] { _errText = Drain(_errReader.value); });
				_outThread = std::thread([this] {
					char buffer[4096];
					DWORD read = 0;
					while (::ReadFile(_outReader.value, buffer, sizeof(buffer), &read, nullptr) && read > 0) {
						const std::lock_guard guard(_mutex);
						_outText.append(buffer, read);
						_changed.notify_all();
					}
					// The end of the output must wake a waiter too, or WaitForLine would sit out
					// its whole timeout after the program is gone.
					const std::lock_guard guard(_mutex);
					_outEnded = true;
					_changed.notify_all();
				});
			}

			Process(const Process&) = delete;
			Process& operator=(const Process&) = delete;

			~Process()
			{
				// Ending comes before joining: the threads leave their reads only when the run's
				// processes no longer hold the write ends.
				EndAll();
				Join();
			}

			bool WaitForLine(std::string_view prefix, unsigned timeoutMilliseconds)
			{
				std::unique_lock guard(_mutex);
				bool found = false;
				// The condition is tested before the first wait, so a line printed earlier is
				// found at once. A line still being written matches as soon as its prefix is
				// there. False means that the time ran out or the output ended without it.
				_changed.wait_for(guard, std::chrono::milliseconds(timeoutMilliseconds), [&] {
					const auto lines = SplitLines(_outText);
					found = std::any_of(lines.begin(), lines.end(), [&](const std::string& line) { return StartsWith(line, prefix); });
					return found || _outEnded;
				});
				return found;
			}

			// The started program alone, as a task manager ends it; whatever it started
			// goes with the job.
			void Kill(unsigned exitCode)
			{
				// Waits for the end, so the program is gone on return. The threads and the job are
				// left to Finish or the destructor.
				if (_process.value) {
					::TerminateProcess(_process.value, exitCode);
					::WaitForSingleObject(_process.value, INFINITE);
				}
			}

			void Finish(unsigned deadlineMilliseconds, RunResult& result)
			{
				// The run never started: the exit code 0xFFFFFFFF marks it, and err holds the
				// reason instead of the program's stderr.
				if (!_process.value) {
					result.exitCode = 0xFFFFFFFFu;
					result.err = _startError;
					return;
				}
				result.timedOut = ::WaitForSingleObject(_process.value, deadlineMilliseconds) == WAIT_TIMEOUT;
				// Also after a normal end: a process the program left behind would hold
				// the output pipes open, and the reads below would wait for it.
				EndAll();
				// What is still in the pipes is read to its end here, though its writer is gone.
				// After the join no thread touches the texts, so they are copied without the lock.
				Join();
				// A program that ended by itself keeps its own code, as EndAll cannot change that
				// of an ended process. One stopped at the deadline has kEndedExitCode.
				DWORD code = 0;
				::GetExitCodeProcess(_process.value, &code);
				result.exitCode = code;
				result.out = _outText;
				result.err = _errText;
				result.lines = SplitLines(result.out);
				if (result.timedOut) {
					// Fails the current test from here without leaving the function, so the caller
					// still gets the result with the output up to then.
					ADD_FAILURE() << "run " << _name << " did not end within its deadline of " << deadlineMilliseconds
								  << " ms; it was ended with every process it started.\n  command line: " << result.commandLine
								  << (result.folder.empty() ? std::string() : "\n  folder: " + Narrow(result.folder.wstring()))
								  << "\n  its last lines:\n" << LastLines(result.lines, 10);
				}
			}

		private:
			// The program itself is ended apart from its job, so that the wait below
			// cannot last for ever whatever became of the job.
			void EndAll()
			{
				if (_job.value) {
					::TerminateJobObject(_job.value, kEndedExitCode);
				}
				if (_process.value) {
					::TerminateProcess(_process.value, kEndedExitCode);
					::WaitForSingleObject(_process.value, INFINITE);
				}
			}

			void Join()
			{
				// Not joinable after an earlier join or a failed start, so Finish and the
				// destructor can both call this.
				if (_outThread.joinable()) {
					_outThread.join();
				}
				if (_errThread.joinable()) {
					_errThread.join();
				}
			}

			std::string _name;
			Handle _job;
			Handle _process;
			Handle _thread;
			Handle _outReader;
			Handle _errReader;
			std::string _startError;
			// Guards _outText and _outEnded while _outThread runs. _errText needs no lock, as it
			// is read only after the join.
			std::mutex _mutex;
			std::condition_variable _changed;
			std::string _outText;
			bool _outEnded = false;
			std::string _errText;
			std::thread _outThread;
			std::thread _errThread;
		};

		void Execute(const std::filesystem::path& program, const std::vector<std::string>& args, const std::filesystem::path& folder,
			unsigned deadlineMilliseconds, RunResult& result, const std::filesystem::path& input = {})
		{
			Process process(program, args, folder, result, input);
			process.Finish(deadlineMilliseconds, result);
		}
	}

	bool Fields::Has(std::string_view key) const
	{
		return values.find(std::string(key)) != values.end();
	}

	// An absent key and a key without a value both give an empty string; Has tells them apart.
	std::string Fields::Get(std::string_view key) const
	{
		const auto it = values.find(std::string(key));
		return it == values.end() ? std::string() : it->second;
	}

	// The line plugin: create-mutex name="a b" -> made gives name the value a b and result the
	// value made; plugin: and create-mutex become keys with empty values.
	Fields ParseFields(std::string_view line)
	{
		Fields fields;
		fields.line = std::string(line);
		const auto tokens = Tokens(line);
		bool afterArrow = false;
		for (const auto& token : tokens) {
			if (token == "->") {
				afterArrow = true;
				continue;
			}
			// A token that starts with a quote is text as a whole, so an equals sign in it does
			// not split it.
			const std::size_t equals = token.front() == '"' ? std::string::npos : token.find('=');
			if (equals == std::string::npos) {
				const std::string word = TokenValue(token);
				fields.words.push_back(word);
				// Only the first bare word after the arrow becomes result; later ones are plain
				// words again.
				if (afterArrow && !fields.Has("result")) {
					fields.values["result"] = word;
				} else {
					fields.values.emplace(word, std::string());
				}
			} else {
				const std::string key = token.substr(0, equals);
				const std::string value = TokenValue(std::string_view(token).substr(equals + 1));
				// words keeps order and repeats, with the value unquoted. values keeps the first
				// of several equal keys, as emplace does not replace.
				fields.words.push_back(token.substr(0, equals + 1) + value);
				fields.values.emplace(key, value);
			}
		}
		return fields;
	}

	bool RunResult::Has(std::string_view text) const
	{
		// The whole line must match, unlike in the methods that take a prefix.
		return std::find(lines.begin(), lines.end(), text) != lines.end();
	}

	std::vector<std::string> RunResult::Lines(std::string_view prefix) const
	{
		std::vector<std::string> found;
		std::copy_if(lines.begin(), lines.end(), std::back_inserter(found), [&](const std::string& line) { return StartsWith(line, prefix); });
		return found;
	}

	std::size_t RunResult::Count(std::string_view prefix) const
	{
		return Lines(prefix).size();
	}

	std::vector<Fields> RunResult::All(std::string_view prefix) const
	{
		std::vector<Fields> found;
		for (const auto& line : Lines(prefix)) {
			found.push_back(ParseFields(line));
		}
		return found;
	}

	std::optional<Fields> RunResult::First(std::string_view prefix) const
	{
		const auto found = All(prefix);
		if (found.empty()) {
			return std::nullopt;
		}
		return found.front();
	}

	bool RunResult::Completed() const
	{
		return Has("standin: done");
	}

	std::vector<Fields> RunResult::GameCalls(std::string_view function) const
	{
		// The trailing blank keeps out functions whose names merely begin the same.
		return All("game: " + std::string(function) + " ");
	}

	std::optional<Fields> RunResult::Setting(std::string_view name) const
	{
		for (const auto& fields : All("report: setting ")) {
			if (fields.Get("name") == name) {
				return fields;
			}
		}
		return std::nullopt;
	}

	std::vector<std::string> RunResult::ChildrenBefore() const
	{
		const auto fields = First("report: children-before");
		// The prefix makes sure of the first two words, report: and children-before, so begin() +
		// 2 stays within the list. A missing line and one without children both give an empty
		// list.
		return fields ? std::vector<std::string>(fields->words.begin() + 2, fields->words.end()) : std::vector<std::string>{};
	}

	std::vector<std::string> RunResult::ChildrenAfter() const
	{
		const auto fields = First("report: children-after");
		return fields ? std::vector<std::string>(fields->words.begin() + 2, fields->words.end()) : std::vector<std::string>{};
	}

	std::optional<Fields> RunResult::Releases(std::string_view child) const
	{
		for (const auto& fields : All("report: release ")) {
			if (fields.Get("child") == child) {
				return fields;
			}
		}
		return std::nullopt;
	}

	std::optional<std::pair<std::string, std::string>> RunResult::Box() const
	{
		const auto caption = First("box: caption=");
		const auto text = First("box: text=");
		if (!caption || !text) {
			return std::nullopt;
		}
		return std::make_pair(caption->Get("caption"), text->Get("text"));
	}

	std::size_t RunResult::LogCount(char level, std::string_view message) const
	{
		// So 0 can also mean that no log was read.
		if (!log) {
			return 0;
		}
		return static_cast<std::size_t>(std::count_if(log->begin(), log->end(),
			[&](const LogLine& line) { return line.level == level && line.message == message; }));
	}

	std::vector<std::string> RunResult::LogMessages(char level) const
	{
		std::vector<std::string> messages;
		if (log) {
			for (const auto& line : *log) {
				if (line.level == level) {
					messages.push_back(line.message);
				}
			}
		}
		return messages;
	}

	std::string RunResult::Describe() const
	{
		std::ostringstream text;
		text << "exit code " << exitCode << (timedOut ? " (ended at its deadline)" : "") << " in " << folder.string() << "\n";
		text << "command line: " << commandLine << "\n";
		text << "--- stdout ---\n" << out;
		if (!err.empty()) {
			text << "--- stderr ---\n" << err;
		}
		if (log) {
			text << "--- plugin log ---\n" << logText;
		}
		return text.str();
	}

	namespace
	{
		struct Launch
		{
			std::filesystem::path game;
			std::vector<std::string> args;
		};

		// The fresh folder with the request's files (and with installGame the game) in
		// it; the program to start and its arguments.
		Launch Prepare(const RunOptions& request, RunResult& result)
		{
			// Without a name in the request each call gets a new folder; with one, the folder of
			// an earlier run under that name is wiped and used again.
			result.folder = RunsFolder() / Widen(request.folder.empty() ? FolderNameForCurrentTest() : request.folder);
			std::error_code error;
			std::filesystem::remove_all(result.folder, error);
			std::filesystem::create_directories(result.folder);

			const auto settings = result.folder / L"data" / L"sfse" / L"plugins";
			if (request.defaultSettings) {
				WriteFile(settings / L"quiet-lobby-kit.toml", *request.defaultSettings);
			}
			if (request.customSettings) {
				WriteFile(settings / L"quiet-lobby-kit_custom.toml", *request.customSettings);
			}
			for (const auto& [relative, bytes] : request.files) {
				WriteFile(result.folder / std::filesystem::path(Widen(relative)).make_preferred(), bytes);
			}
			// Done before the start, so that an older log is not taken for this run's.
			if (request.readLog) {
				RemovePluginLog();
			}

			auto game = StandinExe();
			auto plugin = request.plugin.empty() ? PluginDll() : std::filesystem::path(WindowsPath(request.plugin));
			if (request.installGame) {
				const auto installed = result.folder / game.filename();
				if (request.gameImage) {
					WriteFile(installed, *request.gameImage);
				} else {
					// copy_file without options throws when the target exists, so request.files
					// must not bring a file of this name. The plugin's copy below may replace one.
					std::filesystem::copy_file(game, installed);
				}
				std::filesystem::copy_file(game.parent_path() / L"steam_api64.dll", result.folder / L"steam_api64.dll");
				// Names differ from the settings folder above only in case, which Windows ignores:
				// both are the same folder.
				const auto plugins = result.folder / L"Data" / L"SFSE" / L"Plugins";
				std::filesystem::create_directories(plugins);
				std::filesystem::copy_file(plugin, plugins / plugin.filename(), std::filesystem::copy_options::overwrite_existing);
				game = installed;
				plugin = plugins / plugin.filename();
			}

			Launch launch{ game, { "--plugin", Narrow(plugin.wstring()) } };
			launch.args.insert(launch.args.end(), request.args.begin(), request.args.end());
			return launch;
		}

		void ReadLogAfter(const RunOptions& request, RunResult& result)
		{
			if (request.readLog) {
				// log stays unset when there is no file to read, which Describe shows by leaving
				// the section out; an empty log still gets its heading.
				if (auto text = ReadPluginLog()) {
					result.logText = *text;
					result.log = ParseLog(*text);
				}
			}
		}
	}

	RunResult Run(const RunOptions& request)
	{
		RunResult result;
		const auto launch = Prepare(request, result);
		Execute(launch.game, launch.args, result.folder, request.timeoutMilliseconds, result);
		// Read last, when Finish has ended the run's processes and the log no longer grows.
		ReadLogAfter(request, result);
		return result;
	}

	struct Started::State
	{
		RunOptions request;
		RunResult result;
		// Declared last and so destroyed first: dropping a Started without Finish ends the run and
		// loses its output.
		std::unique_ptr<Process> process;
	};

	Started::Started(const RunOptions& request) :
		_state(std::make_unique<State>())
	{
		_state->request = request;
		const auto launch = Prepare(request, _state->result);
		_state->process = std::make_unique<Process>(launch.game, launch.args, _state->result.folder, _state->result,
			std::filesystem::path(), request.debugged);
	}

	// Defaulted here, where State is complete, as deleting it through the pointer needs.
	Started::~Started() = default;

	bool Started::WaitForLine(std::string_view prefix, unsigned timeoutMilliseconds)
	{
		return _state->process->WaitForLine(prefix, timeoutMilliseconds);
	}

	void Started::Kill()
	{
		// Finish is still needed for the result, which then has kKilledExitCode as its exit code.
		_state->process->Kill(kKilledExitCode);
	}

	RunResult Started::Finish()
	{
		// The deadline counts from this call, not from the start of the program.
		_state->process->Finish(_state->request.timeoutMilliseconds, _state->result);
		ReadLogAfter(_state->request, _state->result);
		return _state->result;
	}

	RunResult RunProgram(const std::filesystem::path& program, const std::vector<std::string>& args, const std::filesystem::path& folder,
		unsigned deadlineMilliseconds, const std::filesystem::path& input)
	{
		RunResult result;
		Execute(program, args, folder, deadlineMilliseconds, result, input);
		return result;
	}

	// Runs act in a second process of this same test program. The child is started with a filter
	// for the current test, reaches this call again and finds key in the variable: it runs act and
	// exits with 0, leaving out the rest of the test. The parent never calls act itself.
	RunResult RunInChild(std::string_view key, const std::function<void()>& act, unsigned deadlineMilliseconds)
	{
		constexpr const wchar_t* variable = L"QLK_TEST_CHILD";
		std::vector<wchar_t> value(32768);
		const DWORD length = ::GetEnvironmentVariableW(variable, value.data(), static_cast<DWORD>(value.size()));
		// A length of 0 means that the variable is not set and this is the parent; one of the
		// buffer's size or more would mean that the value did not fit.
		if (length > 0 && length < value.size()) {
			// One test may hold several such calls. A child started for key b gets an empty result
			// from the call for a and goes on to b, so keys within a test must differ.
			if (Narrow(std::wstring_view(value.data(), length)) == key) {
				act();
				::ExitProcess(0);
			}
			return {};
		}
		const auto self = SFSE::detail::ModuleFileName(nullptr).value_or(std::wstring());
		const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
		// Outside a test, -* leaves out every test, so that the child does not run them all again.
		const std::string filter = test ? std::string(test->test_suite_name()) + "." + test->name() : "-*";
		::SetEnvironmentVariableW(variable, Widen(key).c_str());
		// The child inherits the variable from this process. It is cleared right after, or the
		// next call here would take the parent for a child.
		auto result = RunProgram(std::filesystem::path(self),
			{ "--gtest_filter=" + filter, "--gtest_also_run_disabled_tests" }, {}, deadlineMilliseconds);
		::SetEnvironmentVariableW(variable, nullptr);
		return result;
	}

	namespace
	{
		::testing::AssertionResult Failure(const RunResult& run, const std::string& what)
		{
			return ::testing::AssertionFailure() << what << "\n" << run.Describe();
		}
	}

	::testing::AssertionResult HasLines(const RunResult& run, std::initializer_list<std::string_view> lines)
	{
		return HasLines(run, std::vector<std::string>(lines.begin(), lines.end()));
	}

	::testing::AssertionResult HasLines(const RunResult& run, const std::vector<std::string>& lines)
	{
		std::string missing;
		// Goes through all the lines before failing, so that one run shows everything that is
		// missing.
		for (const auto& line : lines) {
			if (!run.Has(line)) {
				missing += "  " + line + "\n";
			}
		}
		if (missing.empty()) {
			return ::testing::AssertionSuccess();
		}
		return Failure(run, "lines missing from the output:\n" + missing);
	}

	::testing::AssertionResult HasLinesInOrder(const RunResult& run, const std::vector<std::string>& lines)
	{
		// Other lines may stand between the wanted ones. Stepping past each match means that a
		// line listed twice must be printed twice.
		auto at = run.lines.begin();
		for (const auto& line : lines) {
			at = std::find(at, run.lines.end(), line);
			if (at == run.lines.end()) {
				return Failure(run, "line missing or out of order:\n  " + line);
			}
			++at;
		}
		return ::testing::AssertionSuccess();
	}

	::testing::AssertionResult LacksLines(const RunResult& run, const std::vector<std::string>& lines)
	{
		std::string present;
		for (const auto& line : lines) {
			if (run.Has(line)) {
				present += "  " + line + "\n";
			}
		}
		if (present.empty()) {
			return ::testing::AssertionSuccess();
		}
		return Failure(run, "lines that should not be in the output:\n" + present);
	}

	::testing::AssertionResult LacksPrefixes(const RunResult& run, const std::vector<std::string>& prefixes)
	{
		std::string present;
		for (const auto& prefix : prefixes) {
			for (const auto& line : run.Lines(prefix)) {
				present += "  " + line + "\n";
			}
		}
		if (present.empty()) {
			return ::testing::AssertionSuccess();
		}
		return Failure(run, "lines that should not be in the output:\n" + present);
	}

	// The same byte of the same file as the stand-in's runs lock.
	ExclusiveOffsetTable::ExclusiveOffsetTable()
	{
		HANDLE file = OpenOffsetTableLockFile();
		if (file == INVALID_HANDLE_VALUE) {
			return;
		}
		// Zeroed, it names offset 0, and the length is 1 byte. Without LOCKFILE_FAIL_IMMEDIATELY
		// the lock is waited for while another holds it.
		OVERLAPPED overlapped{};
		if (!::LockFileEx(file, LOCKFILE_EXCLUSIVE_LOCK, 0, 1, 0, &overlapped)) {
			::CloseHandle(file);
			return;
		}
		// Set only once the lock is held, so the destructor unlocks nothing it did not lock.
		_file = file;
	}

	ExclusiveOffsetTable::~ExclusiveOffsetTable()
	{
		if (_file) {
			OVERLAPPED overlapped{};
			::UnlockFileEx(_file, 0, 1, 0, &overlapped);
			::CloseHandle(_file);
		}
	}

	std::optional<std::string> PatchedStandinImage(std::string_view from, std::string_view to)
	{
		// A zero byte after each char makes UTF-16 of ASCII text only: Ab becomes the bytes 41 00
		// 62 00.
		const auto utf16 = [](std::string_view text) {
			std::string bytes;
			for (const char c : text) {
				bytes.push_back(c);
				bytes.push_back('\0');
			}
			return bytes;
		};
		auto bytes = ReadFile(StandinExe());
		const auto needle = utf16(from);
		// Equal lengths keep every offset in the image as it was. A text that is not found gives
		// nothing, so that a test cannot run an unchanged copy by mistake.
		if (!bytes || from.size() != to.size() || bytes->find(needle) == std::string::npos) {
			return std::nullopt;
		}
		for (auto at = bytes->find(needle); at != std::string::npos; at = bytes->find(needle, at + needle.size())) {
			bytes->replace(at, needle.size(), utf16(to));
		}
		return bytes;
	}

	// /build/a.exe becomes Z:\build\a.exe, as Wine by default shows the Unix root as drive Z.
	// Without a leading slash only the separators change.
	std::wstring WindowsPath(std::string_view path)
	{
		std::wstring result = Widen(path);
		std::replace(result.begin(), result.end(), L'/', L'\\');
		if (!path.empty() && path.front() == '/') {
			result = L"Z:" + result;
		}
		return result;
	}

	std::filesystem::path StandinExe()
	{
		return FromBuild(QLK_STANDIN_EXE);
	}

	std::filesystem::path PluginDll()
	{
		return FromBuild(QLK_PLUGIN_DLL);
	}

	std::filesystem::path ProbeDll()
	{
		return FromBuild(QLK_STANDIN_PROBE_DLL);
	}

	std::filesystem::path RunsFolder()
	{
		return FromBuild(QLK_STANDIN_RUNS);
	}

	std::filesystem::path PluginLogPath()
	{
		// The caller must free this, also after a failed call; CoTaskMemFree accepts null. On
		// failure the path returned is empty.
		PWSTR documents = nullptr;
		std::filesystem::path path;
		if (::SHGetKnownFolderPath(FOLDERID_Documents, 0, nullptr, &documents) == S_OK && documents) {
			path = std::filesystem::path(documents) / L"My Games" / L"Starfield" / L"SFSE" / L"Logs" / L"quiet-lobby-kit.log";
		}
		::CoTaskMemFree(documents);
		return path;
	}

	std::optional<std::string> ReadPluginLog()
	{
		return ReadFile(PluginLogPath());
	}

	std::vector<LogLine> ParseLog(std::string_view text)
	{
		std::vector<LogLine> parsed;
		for (const auto& raw : SplitLines(text)) {
			LogLine line;
			line.raw = raw;
			// "[%T.%e] [%=5t] [%L] %v"
			const std::size_t timeEnd = raw.find("] [");
			const std::size_t threadEnd = timeEnd == std::string::npos ? std::string::npos : raw.find("] [", timeEnd + 3);
			// In "[12:34:56.789] [ 1234] [I] text" timeEnd is 13 and threadEnd 21, so the level is
			// at 24, the bracket and blank are at 25 and the message starts at 27. The thread
			// keeps its padding blanks.
			if (raw.size() > 1 && raw.front() == '[' && threadEnd != std::string::npos && raw.size() >= threadEnd + 6 &&
				raw.compare(threadEnd + 4, 2, "] ") == 0) {
				line.time = raw.substr(1, timeEnd - 1);
				line.thread = raw.substr(timeEnd + 3, threadEnd - timeEnd - 3);
				line.level = raw[threadEnd + 3];
				line.message = raw.substr(threadEnd + 6);
			} else {
				// A line of another shape, such as the second line of a message, is kept whole as
				// its own entry.
				line.message = raw;
			}
			parsed.push_back(std::move(line));
		}
		return parsed;
	}

	void RemovePluginLog()
	{
		// With the error code, a log that is not there is no failure.
		std::error_code error;
		std::filesystem::remove(PluginLogPath(), error);
	}

	std::optional<std::string> ReadFile(const std::filesystem::path& path)
	{
		std::ifstream in(path, std::ios::binary);
		// Nothing means that the file could not be opened; an empty file gives an empty string.
		if (!in) {
			return std::nullopt;
		}
		return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
	}

	void WriteFile(const std::filesystem::path& path, std::string_view bytes)
	{
		std::filesystem::create_directories(path.parent_path());
		// Binary mode keeps the bytes as given, where text mode would turn \n into \r\n.
		std::ofstream out(path, std::ios::binary | std::ios::trunc);
		out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
	}
}
