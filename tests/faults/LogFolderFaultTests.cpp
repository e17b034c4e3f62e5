// A log folder the plugin cannot make, or no Documents folder at all: the plugin
// has nowhere to write its log, says so on standard output, and still does its
// job; a fatal condition still ends the game with its message box.

#include <filesystem>
#include <string>
#include <optional>
#include <system_error>
#include <vector>

#include <gtest/gtest.h>

#include <windows.h>

#include "FaultRuns.h"
#include "ReleaseVersion.h"

namespace
{
	namespace fs = std::filesystem;

	// Moves a folder aside for the life of the object and puts it back however the
	// test ends; a folder left aside by an earlier run that died is put back first.
	class FolderAside
	{
	public:
		explicit FolderAside(fs::path folder) :
			_folder(std::move(folder)), _aside(_folder.wstring() + L".qlk-fault-aside")
		{
			std::error_code error;
			if (fs::exists(_aside, error) && !fs::exists(_folder, error)) {
				fs::rename(_aside, _folder, error);
			}
			fs::remove_all(_aside, error);
			if (fs::exists(_folder, error)) {
				fs::rename(_folder, _aside);
				_moved = true;
			}
		}
		~FolderAside()
		{
			std::error_code error;
			fs::remove_all(_folder, error);
			if (_moved) {
				fs::rename(_aside, _folder, error);
			}
		}
		FolderAside(const FolderAside&) = delete;
		FolderAside& operator=(const FolderAside&) = delete;

	private:
		fs::path _folder;
		fs::path _aside;
		bool _moved = false;
	};

	// Points the user's Documents folder elsewhere for the life of the object, as a
	// user name or a moved Documents folder does on a player's machine, and puts the
	// old setting back however the test ends; one left aside by an earlier run that
	// died is put back first.
	class DocumentsElsewhere
	{
	public:
		explicit DocumentsElsewhere(const fs::path& folder)
		{
			if (::RegCreateKeyExW(HKEY_CURRENT_USER, kKey, 0, nullptr, 0, KEY_QUERY_VALUE | KEY_SET_VALUE, nullptr, &_key, nullptr) !=
				ERROR_SUCCESS) {
				_key = nullptr;
				return;
			}
			PutBack();
			const auto old = Read(kValue);
			if (!old) {
				return;
			}
			Write(kAside, *old);
			const std::wstring path = folder.wstring();
			Write(kValue, { REG_SZ, std::vector<BYTE>(reinterpret_cast<const BYTE*>(path.c_str()),
										reinterpret_cast<const BYTE*>(path.c_str() + path.size() + 1)) });
			_moved = true;
		}
		~DocumentsElsewhere()
		{
			if (_key) {
				PutBack();
				::RegCloseKey(_key);
			}
		}
		DocumentsElsewhere(const DocumentsElsewhere&) = delete;
		DocumentsElsewhere& operator=(const DocumentsElsewhere&) = delete;

		[[nodiscard]] bool Moved() const noexcept { return _moved; }

	private:
		struct Value
		{
			DWORD type = REG_NONE;
			std::vector<BYTE> data;
		};

		static constexpr const wchar_t* kKey = L"Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\User Shell Folders";
		static constexpr const wchar_t* kValue = L"Personal";
		static constexpr const wchar_t* kAside = L"Personal.qlk-fault-aside";

		std::optional<Value> Read(const wchar_t* name) const
		{
			Value value;
			DWORD size = 0;
			if (::RegQueryValueExW(_key, name, nullptr, &value.type, nullptr, &size) != ERROR_SUCCESS) {
				return std::nullopt;
			}
			value.data.resize(size);
			if (::RegQueryValueExW(_key, name, nullptr, &value.type, value.data.data(), &size) != ERROR_SUCCESS) {
				return std::nullopt;
			}
			value.data.resize(size);
			return value;
		}

		void Write(const wchar_t* name, const Value& value) const
		{
			::RegSetValueExW(_key, name, 0, value.type, value.data.data(), static_cast<DWORD>(value.data.size()));
		}

		void PutBack() const
		{
			if (const auto aside = Read(kAside)) {
				Write(kValue, *aside);
				::RegDeleteValueW(_key, kAside);
			}
		}

		HKEY _key = nullptr;
		bool _moved = false;
	};

	// Every file below a folder, as paths.
	std::vector<fs::path> FilesBelow(const fs::path& folder)
	{
		std::vector<fs::path> files;
		std::error_code error;
		for (const auto& entry : fs::recursive_directory_iterator(folder, error)) {
			if (entry.is_regular_file()) {
				files.push_back(entry.path());
			}
		}
		return files;
	}

	fs::path Documents()
	{
		// ...\Documents\My Games\Starfield\SFSE\Logs\quiet-lobby-kit.log
		return standin::PluginLogPath().parent_path().parent_path().parent_path().parent_path().parent_path();
	}

	bool OutputHas(const standin::RunResult& run, std::string_view text)
	{
		return run.out.find(text) != std::string::npos;
	}
}

TEST(LogFolderFaults, MyGamesAsAFileLeavesNoLogButThePluginWorks)
{
	const auto documents = Documents();
	const FolderAside aside(documents / "My Games");
	standin::WriteFile(documents / "My Games", "not a folder");

	auto run = standin::Run({});
	faults::ExpectWorked(run);
	EXPECT_FALSE(fs::exists(standin::PluginLogPath()));
	// The start-up line goes to standard output instead.
	EXPECT_TRUE(OutputHas(run, "quiet-lobby-kit v" QLK_VERSION_TEXT)) << run.Describe();

	run = standin::Run({ .args = { "--no-addrlib" } });
	EXPECT_EQ(run.exitCode, 1u) << run.Describe();
	const auto box = run.Box();
	ASSERT_TRUE(box) << run.Describe();
	EXPECT_EQ(box->first, "quiet-lobby-kit.dll");
	EXPECT_TRUE(OutputHas(run, faults::FileNotFound(faults::LibraryPath(run, false)))) << run.Describe();
	EXPECT_TRUE(standin::LacksPrefixes(run, { "game: ", "report: " }));
}

TEST(LogFolderFaults, NoDocumentsFolderIsSaidOnStandardOutput)
{
	const auto documents = Documents();
	const FolderAside aside(documents);

	auto run = standin::Run({});
	faults::ExpectWorked(run);
	EXPECT_TRUE(OutputHas(run, "failed to get known folder path")) << run.Describe();
	EXPECT_FALSE(fs::exists(documents));

	run = standin::Run({ .args = { "--no-addrlib" } });
	EXPECT_EQ(run.exitCode, 1u) << run.Describe();
	const auto box = run.Box();
	ASSERT_TRUE(box) << run.Describe();
	EXPECT_EQ(box->first, "quiet-lobby-kit.dll");
	EXPECT_TRUE(standin::LacksPrefixes(run, { "game: ", "report: " }));
}

TEST(LogFolderFaults, DocumentsInAnyScriptGetsTheLog)
{
	struct Case
	{
		const char* what;
		const wchar_t* user;
	};
	// None of these has a form in the ANSI code page; ł has a look-alike there (l),
	// which would send the log to another user's folder.
	const Case cases[] = {
		{ "a letter with a look-alike in the ANSI code page", L"Micha\u0142" },
		{ "Cyrillic", L"\u0418\u0433\u043E\u0440\u044C" },
		{ "CJK", L"\u5F20\u4F1F" },
		{ "a character beyond the Basic Multilingual Plane", L"Gamer \U0001F3AE" },
	};
	const auto users = standin::RunsFolder() / L"LogFolderFaults-users";
	for (const auto& c : cases) {
		SCOPED_TRACE(c.what);
		ASSERT_FALSE(faults::HasAnsiForm(c.user)) << "ANSI code page " << ::GetACP();
		std::error_code error;
		fs::remove_all(users, error);
		const auto documents = users / c.user / L"Documents";
		fs::create_directories(documents);

		const DocumentsElsewhere elsewhere(documents);
		ASSERT_TRUE(elsewhere.Moved());
		const auto log = documents / L"My Games" / L"Starfield" / L"SFSE" / L"Logs" / L"quiet-lobby-kit.log";
		ASSERT_EQ(standin::PluginLogPath(), log) << "Windows does not give the Documents folder set for the test";

		const auto run = faults::Run({ .library = faults::GoodLibrary() });
		faults::ExpectWorked(run);
		ASSERT_TRUE(run.log) << run.Describe();
		ASSERT_FALSE(run.log->empty());
		EXPECT_EQ(run.log->front().message, "quiet-lobby-kit v" QLK_VERSION_TEXT) << run.logText;
		// In that folder and nowhere else.
		EXPECT_EQ(FilesBelow(users), std::vector<fs::path>{ log });
	}
}
