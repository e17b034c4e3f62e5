#include <regex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "StandinDriver.h"
#include "ReleaseVersion.h"

// The plugin as the host starts it: the built DLL in the stand-in game, seen
// through what the host recorded, the real log file and the exit code.
namespace
{
	const std::string kListener = R"(host: register-listener handle=7 handle-matches=yes sender="SFSE" listener=non-null -> true)";
	const std::string kMenuCallback = "host: add-menu-callback callback=non-null";

	// With both settings left out, the plugin finds no default settings file and logs one error
	// about it, so tests that count log lines must include that one.
	standin::RunResult Start(std::vector<std::string> args, std::optional<std::string> defaultSettings = std::nullopt,
		std::optional<std::string> customSettings = std::nullopt)
	{
		args.push_back("--no-messages");
		args.push_back("--no-menus");
		return standin::Run({ .args = std::move(args), .defaultSettings = std::move(defaultSettings),
			.customSettings = std::move(customSettings), .readLog = true });
	}

	// Counts warnings alone, so the error about missing default settings never adds to the result.
	std::size_t Warnings(const standin::RunResult& run)
	{
		return run.LogCount('W', "interface definition is out of date");
	}
}

TEST(Startup, RegistersBothCallbacksAndLogsItsNameAndVersion)
{
	const auto run = Start({});
	ASSERT_EQ(run.exitCode, 0u) << run.Describe();
	EXPECT_TRUE(standin::HasLinesInOrder(run, {
		"host: plugin-handle -> 7",
		"host: query id=1 -> messaging version=1",
		"host: query id=2 -> trampoline version=1",
		"host: query id=3 -> menu version=1",
		kListener,
		kMenuCallback,
		"plugin: load-returned true",
	})) << run.Describe();

	ASSERT_TRUE(run.log) << run.Describe();
	// Stops here on a short log, because the next lines index into it.
	ASSERT_GE(run.log->size(), 2u);
	EXPECT_EQ((*run.log)[0].level, 'I');
	EXPECT_EQ((*run.log)[0].message, "quiet-lobby-kit v" QLK_VERSION_TEXT);
	EXPECT_EQ(run.LogCount('E', "failed to load default config: File could not be opened for reading"), 1u) << run.logText;
	EXPECT_EQ(Warnings(run), 0u);
}

TEST(Startup, LogLinesFollowThePatternWithWindowsLineEnds)
{
	// The newer messaging version adds a warning to the name line and the settings error, which
	// gives the three lines expected below.
	const auto run = Start({ "--messaging-version", "2" });
	ASSERT_EQ(run.exitCode, 0u) << run.Describe();
	ASSERT_FALSE(run.logText.empty());
	// Time of day with milliseconds, the thread id centred in five columns, the level letter.
	const std::regex line(R"(\[\d{2}:\d{2}:\d{2}\.\d{3}\] \[[ 0-9]{5,}\] \[[IWEC]\] [^\r\n]*\r\n)");
	std::string rest = run.logText;
	std::smatch match;
	int lines = 0;
	while (!rest.empty()) {
		// The match must begin exactly where the last one ended, so stray text or a bare line feed
		// between two lines fails instead of being skipped. A failed match leaves the test, so the
		// loop cannot spin on the same text.
		ASSERT_TRUE(std::regex_search(rest, match, line, std::regex_constants::match_continuous)) << rest;
		rest = match.suffix();
		++lines;
	}
	EXPECT_GE(lines, 3);
	EXPECT_NE(run.logText.find("] [W] interface definition is out of date\r\n"), std::string::npos) << run.logText;
	const auto thread = (*run.log)[0].thread;
	ASSERT_GE(thread.size(), 5u);
	const auto digits = thread.find_first_not_of(' ');
	const auto trailing = thread.size() - 1 - thread.find_last_not_of(' ');
	// Padding may differ by one when it cannot be split evenly: "1234" in five columns has 0 and 1
	// spaces, "123" has 1 and 1. The sizes are unsigned, so the smaller is taken from the larger
	// to avoid wrapping round.
	EXPECT_LE(digits > trailing ? digits - trailing : trailing - digits, 1u) << '[' << thread << ']';
}

TEST(Startup, MasterSwitchDecidesWhetherAnythingIsRegistered)
{
	struct Case
	{
		const char* what;
		std::optional<std::string> defaultSettings;
		std::optional<std::string> customSettings;
		bool registers;
	};
	// Only a boolean false switches the plugin off; a value of another type counts as on. In the
	// last row the custom string even overrides a false from the default file, so the custom value
	// is not dropped for having the wrong type.
	const Case cases[] = {
		{ "off in the default file", "[MainMenu]\nEnable = false\n", std::nullopt, false },
		{ "off in the custom file", std::nullopt, "MainMenu.Enable = false\n", false },
		{ "integer 0 is on", "[MainMenu]\nEnable = 0\n", std::nullopt, true },
		{ "string false is on", "[MainMenu]\nEnable = \"false\"\n", std::nullopt, true },
		{ "default off, custom on", "[MainMenu]\nEnable = false\n", "[MainMenu]\nEnable = true\n", true },
		{ "default off, custom string", "[MainMenu]\nEnable = false\n", "[MainMenu]\nEnable = \"no\"\n", true },
	};
	for (const auto& c : cases) {
		SCOPED_TRACE(c.what);
		const auto run = Start({}, c.defaultSettings, c.customSettings);
		ASSERT_EQ(run.exitCode, 0u) << run.Describe();
		EXPECT_TRUE(run.Has("plugin: load-returned true")) << run.Describe();
		EXPECT_EQ(run.Has(kListener), c.registers) << run.Describe();
		EXPECT_EQ(run.Has(kMenuCallback), c.registers) << run.Describe();
		// The start-up line is written whatever the settings say.
		EXPECT_EQ(run.LogCount('I', "quiet-lobby-kit v" QLK_VERSION_TEXT), 1u) << run.logText;
	}
}

TEST(Startup, MissingInterfacesSkipOnlyTheirOwnRegistration)
{
	struct Case
	{
		std::vector<std::string> args;
		bool listener;
		bool menu;
	};
	// The trampoline row expects both registrations, so neither may come to depend on that
	// interface.
	const Case cases[] = {
		{ { "--no-messaging" }, false, true },
		{ { "--no-menu" }, true, false },
		{ { "--no-trampoline" }, true, true },
		{ { "--no-messaging", "--no-menu", "--no-trampoline" }, false, false },
	};
	for (const auto& c : cases) {
		SCOPED_TRACE(c.args.front());
		const auto run = Start(c.args);
		ASSERT_EQ(run.exitCode, 0u) << run.Describe();
		EXPECT_TRUE(run.Has("plugin: load-returned true"));
		EXPECT_EQ(run.Count("host: register-listener"), c.listener ? 1u : 0u) << run.Describe();
		EXPECT_EQ(run.Has(kMenuCallback), c.menu) << run.Describe();
		ASSERT_TRUE(run.log);
		// A host without an interface is no error: only the missing default settings are told.
		EXPECT_EQ(run.log->size(), 2u) << run.logText;
	}
}

TEST(Startup, NewerInterfaceVersionsWarnOnceEachAndAreUsed)
{
	struct Case
	{
		std::vector<std::string> args;
		std::size_t warnings;
	};
	// A version below the expected 1 gives no warning, and two newer interfaces give one each.
	// 4294967295 is the largest unsigned 32-bit value: compared as signed it would be -1, pass for
	// an older version and lose its warning.
	const Case cases[] = {
		{ { "--messaging-version", "2" }, 1 },
		{ { "--messaging-version", "0" }, 0 },
		{ { "--menu-version", "7", "--trampoline-version", "2" }, 2 },
		{ { "--messaging-version", "4294967295" }, 1 },
	};
	for (const auto& c : cases) {
		SCOPED_TRACE(c.args[0] + " " + c.args[1]);
		const auto run = Start(c.args);
		ASSERT_EQ(run.exitCode, 0u) << run.Describe();
		EXPECT_EQ(Warnings(run), c.warnings) << run.logText;
		EXPECT_EQ(run.Count("host: register-listener"), 1u) << run.Describe();
		EXPECT_TRUE(run.Has(kMenuCallback)) << run.Describe();
	}
}

TEST(Startup, RefusedListenerIsLoggedAndStartupCarriesOn)
{
	const auto run = Start({ "--refuse-listener" });
	ASSERT_EQ(run.exitCode, 0u) << run.Describe();
	EXPECT_TRUE(run.Has(R"(host: register-listener handle=7 handle-matches=yes sender="SFSE" listener=non-null -> false)")) << run.Describe();
	EXPECT_TRUE(run.Has(kMenuCallback));
	EXPECT_TRUE(run.Has("plugin: load-returned true"));
	EXPECT_EQ(run.LogCount('E', "Failed to register messaging listener for SFSE"), 1u) << run.logText;
}

TEST(Startup, NullLoadRecordEndsTheGameWithAMessageBoxAndNoLog)
{
	const auto run = Start({ "--null-load" });
	EXPECT_EQ(run.exitCode, 1u) << run.Describe();
	const auto box = run.Box();
	ASSERT_TRUE(box) << run.Describe();
	EXPECT_EQ(box->first, "quiet-lobby-kit.dll");
	// The whole text has to match; only the source line number is left open, so edits to that
	// source file do not break the test.
	EXPECT_TRUE(std::regex_match(box->second, std::regex(R"(SFSE/API/API\.cpp\(\d+\): interface is null\n\nStart the game through sfse_loader\.exe, with the SFSE release made for your game version\.)"))) << box->second;
	EXPECT_FALSE(run.Has("plugin: load-returned true"));
	// The report comes before the log is set up: no log file is opened.
	EXPECT_FALSE(run.log) << run.logText;
	// The null record is refused before the plugin asks the host for any interface.
	EXPECT_FALSE(run.Lines("host: query").size()) << run.Describe();
}

TEST(Startup, LogFileIsEmptiedAtStartAndItsFoldersAreMade)
{
	const auto logs = standin::PluginLogPath().parent_path();
	std::error_code ignored;
	// Removes the game's whole folder below Documents, not just the log, so the next run has to
	// make several levels. The error code keeps a failed removal from throwing.
	std::filesystem::remove_all(logs.parent_path().parent_path(), ignored);  // Documents\My Games\Starfield
	auto run = Start({});
	ASSERT_EQ(run.exitCode, 0u) << run.Describe();
	ASSERT_TRUE(run.log) << "the folders below Documents were not made";

	// Planted after the first run, which has made the folders; finding this text after the second
	// run would mean the log was appended to.
	standin::WriteFile(standin::PluginLogPath(), "a line from an earlier run\r\n");
	run = standin::Run({ .args = { "--no-messages", "--no-menus" } });
	ASSERT_EQ(run.exitCode, 0u) << run.Describe();
	const auto text = standin::ReadPluginLog();
	ASSERT_TRUE(text);
	EXPECT_EQ(text->find("earlier run"), std::string::npos) << *text;
	EXPECT_NE(text->find("quiet-lobby-kit v" QLK_VERSION_TEXT), std::string::npos) << *text;
}
