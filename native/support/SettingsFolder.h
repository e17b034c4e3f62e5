#pragma once

// A game folder of its own for settings cases: the plugin finds its settings
// files relative to the working directory, as it does in the game folder.

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <system_error>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace native
{
	inline constexpr const char* kDefaultFile = "data/sfse/plugins/quiet-lobby-kit.toml";
	inline constexpr const char* kCustomFile = "data/sfse/plugins/quiet-lobby-kit_custom.toml";

	class SettingsFolder
	{
	public:
		SettingsFolder()
		{
			namespace fs = std::filesystem;
			// Shared memory keeps the fuzzer's two file writes per input cheap.
			const char* base = std::getenv("TMPDIR");
			fs::path parent = fs::exists("/dev/shm") ? fs::path("/dev/shm") : fs::path(base ? base : "/tmp");
			std::string pattern = (parent / ("qlk-settings-" + std::to_string(::getpid()) + "-XXXXXX")).string();
			if (!::mkdtemp(pattern.data())) {
				throw std::runtime_error("cannot make a settings folder");
			}
			_root = pattern;
			WatchForTheEnd();
			fs::create_directories(_root / "data/sfse/plugins");
			_previous = fs::current_path();
			fs::current_path(_root);
		}
		~SettingsFolder()
		{
			std::error_code ignored;
			std::filesystem::current_path(_previous, ignored);
			std::filesystem::remove_all(_root, ignored);
			if (_watcher > 0) {
				::close(_end);
				::waitpid(_watcher, nullptr, 0);
			}
		}
		SettingsFolder(const SettingsFolder&) = delete;
		SettingsFolder& operator=(const SettingsFolder&) = delete;

		[[nodiscard]] const std::filesystem::path& Root() const noexcept { return _root; }

		/// \brief Writes the file, or removes it when content is absent.
		void Put(const char* relative, const std::string_view* content) const
		{
			const auto path = _root / relative;
			std::error_code ignored;
			std::filesystem::remove_all(path, ignored);
			if (content) {
				std::ofstream(path, std::ios::binary).write(content->data(), static_cast<std::streamsize>(content->size()));
			}
		}

	private:
		// A fuzzer that stops on a finding, a sanitizer's report or a kill ends the
		// process without destructors or exit handlers, which would leave the
		// folder behind. A watcher process of its own session (so that Ctrl-C or
		// a timeout's kill of the group spares it) waits for the end of a pipe
		// whose writing end only this process holds, which the system closes
		// however the process ends, and then removes the folder.
		void WatchForTheEnd()
		{
			int ends[2];
			if (::pipe2(ends, O_CLOEXEC) != 0) {
				return;
			}
			posix_spawn_file_actions_t actions;
			posix_spawnattr_t attributes;
			::posix_spawn_file_actions_init(&actions);
			::posix_spawn_file_actions_adddup2(&actions, ends[0], 0);
			::posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
			::posix_spawn_file_actions_adddup2(&actions, 1, 2);
			::posix_spawnattr_init(&attributes);
			::posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID);
			std::string root = _root.string();
			char shell[] = "/bin/sh", option[] = "-c", script[] = "cat; rm -rf -- \"$0\"";
			char* argv[] = { shell, option, script, root.data(), nullptr };
			if (::posix_spawn(&_watcher, shell, &actions, &attributes, argv, environ) != 0) {
				_watcher = 0;
			}
			::posix_spawnattr_destroy(&attributes);
			::posix_spawn_file_actions_destroy(&actions);
			::close(ends[0]);
			_end = ends[1];
			if (_watcher == 0) {
				::close(_end);
			}
		}

		std::filesystem::path _root;
		std::filesystem::path _previous;
		pid_t _watcher = 0;
		int _end = -1;
	};
}
