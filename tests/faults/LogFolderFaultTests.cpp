// A log folder the plugin cannot make, or no Documents folder at all: the plugin
// has nowhere to write its log, says so on standard output, and still does its
// job; a fatal condition still ends the game with its message box.

#include <filesystem>
#include <string>
#include <system_error>

#include <gtest/gtest.h>

#include "FaultRuns.h"

namespace
{
	namespace fs = std::filesystem;

	// Moves a folder aside for the life of the object and puts it back however the
	// test ends; a folder left aside by an earlier run that died is put back first.
	class FolderAside
	{
	public:
		explicit FolderAside(fs::path folder) :
			_folder(std::move(folder)), _aside(_folder.string() + ".qlk-fault-aside")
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
	EXPECT_TRUE(OutputHas(run, "quiet-lobby-kit v0.2.0.0")) << run.Describe();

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
