/*
 * Creates a folder under the system's temporary path on construction and deletes the whole tree on
 * destruction; the constructors differ in what makes the path unique.
 */
#include "Fixtures.h"

#include <atomic>
#include <functional>
#include <string>

#include <windows.h>

#include "SFSE/ModuleFileName.h"

namespace fixture
{
	TempDir::TempDir()
	{
		static std::atomic<unsigned> serial{ 0 };
		_path = std::filesystem::temp_directory_path() /
		        ("qlk-addrlib-" + std::to_string(::GetCurrentProcessId()) + "-" + std::to_string(serial++));
		// Process ids get reused, so a killed run may have left this very path behind with files
		// in it.
		std::filesystem::remove_all(_path);
		std::filesystem::create_directories(_path);
	}

	TempDir::TempDir(std::string_view name)
	{
		// Named after the test program too, so that two build trees testing at once
		// keep apart.
		const auto exe = SFSE::detail::ModuleFileName(nullptr).value_or(std::wstring());
		_path = std::filesystem::temp_directory_path() /
		        ("qlk-addrlib-" + std::string(name) + "-" + std::to_string(std::hash<std::wstring_view>{}(exe)));
		// Existing contents stay: clearing here would let a death test's child wipe its parent's
		// files.
		std::filesystem::create_directories(_path);
	}

	TempDir::~TempDir()
	{
		std::error_code ignored;
		// The error_code overload reports failure without throwing, which from a destructor would
		// end the program.
		std::filesystem::remove_all(_path, ignored);
	}
}
