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

#include <unistd.h>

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
			std::string pattern = (parent / "qlk-settings-XXXXXX").string();
			if (!::mkdtemp(pattern.data())) {
				throw std::runtime_error("cannot make a settings folder");
			}
			_root = pattern;
			fs::create_directories(_root / "data/sfse/plugins");
			_previous = fs::current_path();
			fs::current_path(_root);
		}
		~SettingsFolder()
		{
			std::error_code ignored;
			std::filesystem::current_path(_previous, ignored);
			std::filesystem::remove_all(_root, ignored);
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
		std::filesystem::path _root;
		std::filesystem::path _previous;
	};
}
