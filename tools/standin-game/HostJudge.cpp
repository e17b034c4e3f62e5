/*
 * Plays the host's verdict on a plugin's version record and reports it. JudgeRecord returns the
 * reason for a refusal, or nothing when the record passes; the other two functions take such a
 * text and print it, one also writing it to the host's log file. The order of the tests decides
 * which reason a record with several failings gets.
 */
#include "HostJudge.h"

#include <cstring>
#include <filesystem>
#include <fstream>
#include <system_error>

#include <fmt/format.h>
#include <windows.h>
#include <shlobj.h>

#include "Output.h"

namespace standin::host
{
	namespace
	{
		constexpr std::uint32_t kAnyAddressLibrary = (1u << 1) | (1u << 2);
		// Shared because ShowDisabledBox recognises this refusal by comparing the whole text.
		constexpr std::string_view kLibraryMissing = "disabled, address library needs to be updated";

		// The host never reads the file, and never under the "-1" name: it only
		// needs the Steam name of the running game's file to open.
		bool AddressLibraryOpens(const REL::Version& game)
		{
			const auto path = std::filesystem::current_path() / L"Data" / L"SFSE" / L"Plugins" /
			                  Widen(fmt::format("versionlib-{}-{}-{}-0.bin", game.major(), game.minor(), game.patch()));
			// Full sharing lets the open succeed while another process has the file open for
			// writing or deletion, if that process shares reading.
			HANDLE file = ::CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
				OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
			if (file == INVALID_HANDLE_VALUE) {
				return false;
			}
			::CloseHandle(file);
			return true;
		}

		std::filesystem::path HostLogPath()
		{
			// Starts as null so that the free below is harmless when the lookup fails; the path
			// then stays empty, which LogPluginResult takes as "no log file".
			PWSTR documents = nullptr;
			std::filesystem::path path;
			if (SUCCEEDED(::SHGetKnownFolderPath(FOLDERID_Documents, 0, nullptr, &documents))) {
				path = std::filesystem::path(documents) / L"My Games" / L"Starfield" / L"SFSE" / L"Logs" / L"sfse.txt";
			}
			::CoTaskMemFree(documents);
			return path;
		}
	}

	std::optional<std::string> JudgeRecord(const HostRelease& release, const REL::Version& game, const PluginVersionRecord& record)
	{
		if (record.recordVersion == 0) {
			return "disabled, bad version data";
		}
		if (record.pluginName[0] == '\0') {
			return "disabled, no name specified";
		}
		const bool independent = (record.addressFlags & release.acceptedAddressFlags) != 0 &&
		                         (record.structureFlags & release.acceptedStructureFlags) != 0 && record.reservedB == 0;
		// Under LibraryCheck::always a record that failed the flag test is checked too, so a
		// missing file is reported ahead of an incompatible game.
		const bool checksLibrary = release.libraryCheck == LibraryCheck::always ||
		                           (release.libraryCheck == LibraryCheck::whenIndependent && independent);
		if (checksLibrary && (record.addressFlags & kAnyAddressLibrary) != 0 && !AddressLibraryOpens(game)) {
			return std::string(kLibraryMissing);
		}
		if (!independent) {
			bool listed = false;
			// The list ends at its first zero, and a match must be exact; entries behind the zero
			// do not count.
			for (const std::uint32_t packed : record.compatibleGameVersions) {
				if (packed == 0) {
					break;
				}
				listed = listed || packed == game.pack();
			}
			if (!listed) {
				return "disabled, incompatible with current version of the game";
			}
		}
		// Packed versions compare as numbers because the major part sits highest: 0.2.14
		// (0x000200E0) is above 0.2.13 (0x000200D0).
		if (record.minimumHostVersion > release.Packed()) {
			return "disabled, requires newer script extender";
		}
		return std::nullopt;
	}

	void LogPluginResult(const std::string& fileName, const PluginVersionRecord& record, const std::string& result)
	{
		const std::string line = fmt::format("plugin {} ({:08X} {} {:08X}) {}", fileName, record.recordVersion,
			std::string(record.pluginName, ::strnlen(record.pluginName, sizeof(record.pluginName))), record.pluginVersion, result);
		PrintLine("sfse: " + line);
		const auto path = HostLogPath();
		if (path.empty()) {
			return;
		}
		// A folder that cannot be created is ignored, as the line is already printed. Each call
		// truncates the log, leaving only its own line.
		std::error_code error;
		std::filesystem::create_directories(path.parent_path(), error);
		std::ofstream(path, std::ios::binary | std::ios::trunc) << line << "\r\n";
	}

	void ShowDisabledBox(const HostRelease& release, const std::string& fileName, const PluginVersionRecord& record,
		const std::string& result)
	{
		if (result == kLibraryMissing) {
			PrintLine("sfse-box: address-library-page offered");
		}
		PrintLine(fmt::format("sfse-box: caption={}", Quote(fmt::format("SFSE Plugin Loader ({})", release.Text()))));
		PrintLine(fmt::format("sfse-box: plugin={}", Quote(fmt::format("{} v{}: {}", fileName, record.pluginVersion, result))));
	}
}
