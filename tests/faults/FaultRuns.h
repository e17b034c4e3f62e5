#pragma once

// Stand-in runs with a crafted address library or odd settings files, and the
// two outcomes a fault may have: the game ends with the plugin's fatal report,
// or the plugin logs what it could not use and does its whole job.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "Encoder.h"
#include "StandinDriver.h"
#include "TestSupport.h"

namespace faults
{
	using Bytes = std::vector<std::uint8_t>;

	/// \brief The ids the stand-in game publishes, with the offsets of its build.
	[[nodiscard]] const std::vector<addrlib::Pair>& PublishedPairs();

	/// \brief A file for 1.7.36.0 that holds the published pairs and nothing else.
	[[nodiscard]] Bytes GoodLibrary();

	/// \brief Bytes the header of an encoded file takes (name "Starfield.exe").
	inline constexpr std::size_t kHeaderSize = 4 + 16 + 4 + 13 + 4 + 4;
	inline constexpr std::size_t kPointerSizeAt = 4 + 16 + 4 + 13;
	inline constexpr std::size_t kCountAt = kPointerSizeAt + 4;

	void Put32(Bytes& bytes, std::size_t at, std::uint32_t value);

	struct LibraryRun
	{
		/// The file to put in place; none: no file at all, or with keepInPlace
		/// whatever the files below put at its path.
		std::optional<Bytes> library;
		bool keepInPlace = false;
		bool steam = false;
		std::vector<std::string> args;
		std::optional<std::string> defaultSettings;
		std::optional<std::string> customSettings;
		std::vector<std::pair<std::string, std::string>> files;
		std::string folder;
		/// The game and the plugin installed in the working folder (see standin::RunOptions).
		bool installGame = false;
		std::optional<std::string> gameImage;
	};

	/// \brief What Run asks the stand-in for.
	[[nodiscard]] standin::RunOptions Options(const LibraryRun& request);

	/// \brief A stand-in run with the file in place and the plugin's log read.
	[[nodiscard]] standin::RunResult Run(const LibraryRun& request);

	/// \brief Where the plugin looks for the file in that run, as it names it.
	[[nodiscard]] std::string LibraryPath(const standin::RunResult& run, bool steam);

	using test_support::Utf8;

	/// \brief True when the text survives the ANSI code page both ways: no letter
	/// lost, none swapped for a look-alike.
	[[nodiscard]] bool HasAnsiForm(std::wstring_view text);

	enum class Place
	{
		stream_header,  ///< include/REL/ID: the opening of the file
		database,       ///< src/REL/ID: everything else
	};

	/// \brief The game ended through the fatal report with exactly this message and
	/// advice: the message alone as the critical log line, the box titled
	/// quiet-lobby-kit.dll with "<path below src or include>(<line>): <message>" (its
	/// long lines shortened as the box does), a blank line and the advice, exit code 1, and the end came during the post-load
	/// message, before any call into the game's records.
	void ExpectFatal(const standin::RunResult& run, Place place, const std::string& message, std::string_view advice);

	/// \brief The run went through: no box, no critical line, the four settings
	/// edited and both logos gone, as with every switch at its fallback.
	void ExpectWorked(const standin::RunResult& run);

	/// \brief Which elements the run kept, from the game's report.
	struct Kept
	{
		bool delay = false;
		bool intro = false;
		bool motd = false;
		bool bethesdaLogo = false;
		bool gameLogo = false;
	};
	void ExpectKept(const standin::RunResult& run, const Kept& kept);

	/// \brief The plugin's error lines, in order.
	[[nodiscard]] std::vector<std::string> ErrorLines(const standin::RunResult& run);

	// The plugin's messages, spelled out here rather than taken from its code.
	[[nodiscard]] std::string FileNotFound(const std::string& path);
	inline constexpr std::string_view kOpenFailed = "failed to open address library file";
	[[nodiscard]] std::string UnsupportedFormat(std::uint64_t format);
	[[nodiscard]] std::string VersionMismatch(const std::string& readIn);
	inline constexpr std::string_view kUnhandledType = "unhandled type";
	inline constexpr std::string_view kZeroPointerSize =
		"Address library has a pointer size of 0 but uses scaled offsets, so its offsets cannot be decoded.";
	[[nodiscard]] std::string LocateFailed(const std::string& path, bool steam);
	[[nodiscard]] std::string IdNotFound(std::uint64_t id);

	// What the box tells the player to do about each.
	/// \brief For the game 1.7.36.0 of the runs, under its Steam or its Store name.
	[[nodiscard]] std::string InstallLibrary(bool steam);
	/// \brief For a file made for another game version, versions as players write
	/// them: the file's, then the game's, whose file under its Steam or Store name is
	/// the one to get.
	[[nodiscard]] std::string ReplaceLibrary(const std::string& fileVersion, const std::string& gameVersion, bool steam);
	/// \brief For a file of game 1.7.36.0 that ends before its header or entries do.
	[[nodiscard]] std::string DamagedLibrary(bool steam);
	inline constexpr std::string_view kReinstallLibrary =
		"Reinstall the address library for your game version; if it persists, the address library is older than the game.";
	inline constexpr std::string_view kOtherKind =
		"Install the Address Library for SFSE Plugins for your game version; if it persists, look for an update of the plugin.";
	inline constexpr std::string_view kUnreadableFile =
		"Check that the address library in Data\\SFSE\\Plugins is a file, not a folder, and that no antivirus or permission keeps "
		"it from being read; then start the game again.";
	inline constexpr std::string_view kVerifyGameFiles =
		"Verify the game's files (Steam: Properties, Installed Files, Verify integrity of game files), then start the game "
		"through sfse_loader.exe.";
}
