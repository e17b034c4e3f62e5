#include "GameImage.h"

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <system_error>
#include <vector>

#include <fmt/format.h>
#include <windows.h>

#include "CommandLine.h"
#include "GameVersions.h"
#include "Output.h"
#include "REL/Module.h"
#include "SFSE/ModuleFileName.h"

namespace standin
{
	namespace
	{
		// One block of a version resource: its key, its value and its children, each
		// on a 4-byte boundary from the start of the resource.
		struct VersionBlock
		{
			std::wstring key;
			std::vector<std::uint8_t> value;
			std::uint16_t valueLength = 0;  // bytes for binary values, characters for text
			std::uint16_t type = 0;         // 0 binary, 1 text
			std::vector<VersionBlock> children;
		};

		void Align(std::vector<std::uint8_t>& out)
		{
			while (out.size() % 4 != 0) {
				out.push_back(0);
			}
		}

		void PutWord(std::vector<std::uint8_t>& out, std::size_t at, std::uint16_t word)
		{
			std::memcpy(out.data() + at, &word, sizeof(word));
		}

		void Serialize(const VersionBlock& block, std::vector<std::uint8_t>& out)
		{
			Align(out);
			const std::size_t start = out.size();
			out.resize(start + 6);
			PutWord(out, start + 2, block.valueLength);
			PutWord(out, start + 4, block.type);
			for (const wchar_t c : block.key) {
				out.push_back(static_cast<std::uint8_t>(c & 0xFF));
				out.push_back(static_cast<std::uint8_t>(c >> 8));
			}
			out.insert(out.end(), { 0, 0 });
			Align(out);
			out.insert(out.end(), block.value.begin(), block.value.end());
			for (const auto& child : block.children) {
				Serialize(child, out);
			}
			PutWord(out, start, static_cast<std::uint16_t>(out.size() - start));
		}

		VersionBlock Text(std::wstring key, const std::string& text)
		{
			VersionBlock block{ std::move(key), {}, static_cast<std::uint16_t>(text.size() + 1), 1, {} };
			for (const char c : text) {
				block.value.insert(block.value.end(), { static_cast<std::uint8_t>(c), 0 });
			}
			block.value.insert(block.value.end(), { 0, 0 });
			return block;
		}

		// The stand-in's own resource (version.rc) with the game version in place of 1.7.36.0.
		std::vector<std::uint8_t> VersionResource(const REL::Version& game)
		{
			VS_FIXEDFILEINFO fixed{};
			fixed.dwSignature = 0xFEEF04BD;
			fixed.dwStrucVersion = 0x00010000;
			fixed.dwFileVersionMS = fixed.dwProductVersionMS = (DWORD{ game.major() } << 16) | game.minor();
			fixed.dwFileVersionLS = fixed.dwProductVersionLS = (DWORD{ game.patch() } << 16) | game.build();
			fixed.dwFileFlagsMask = VS_FFI_FILEFLAGSMASK;
			fixed.dwFileOS = VOS_NT_WINDOWS32;
			fixed.dwFileType = VFT_APP;

			const std::string version = game.text(".");
			VersionBlock table{ L"040904B0", {}, 0, 1, {
				Text(L"CompanyName", "quiet-lobby-kit test stand-in"),
				Text(L"FileDescription", "Stand-in game and host for quiet-lobby-kit"),
				Text(L"FileVersion", version),
				Text(L"InternalName", "standin-game"),
				Text(L"OriginalFilename", "standin-game.exe"),
				Text(L"ProductName", "Starfield stand-in"),
				Text(L"ProductVersion", version),
			} };
			const std::uint32_t translation = 0x04B00409;
			VersionBlock var{ L"Translation", std::vector<std::uint8_t>(4), 4, 0, {} };
			std::memcpy(var.value.data(), &translation, 4);

			VersionBlock root{ L"VS_VERSION_INFO", std::vector<std::uint8_t>(sizeof(fixed)), sizeof(fixed), 0, {
				VersionBlock{ L"StringFileInfo", {}, 0, 1, { std::move(table) } },
				VersionBlock{ L"VarFileInfo", {}, 0, 1, { std::move(var) } },
			} };
			std::memcpy(root.value.data(), &fixed, sizeof(fixed));
			std::vector<std::uint8_t> out;
			Serialize(root, out);
			return out;
		}

		std::optional<std::string> ReadBytes(const std::filesystem::path& path)
		{
			std::ifstream in(path, std::ios::binary);
			if (!in) {
				return std::nullopt;
			}
			return std::string(std::istreambuf_iterator<char>(in), {});
		}

		// Written beside the target and renamed onto it, so that a game started from
		// the same folder never sees half a file; an identical file is left as it is.
		bool WriteGameImage(const std::filesystem::path& target, const REL::Version& game)
		{
			const auto temporary = std::filesystem::path(target).concat(L"." + std::to_wstring(::GetCurrentProcessId()) + L".tmp");
			if (!::CopyFileW(OwnPath().c_str(), temporary.c_str(), FALSE)) {
				return false;
			}
			auto resource = VersionResource(game);
			HANDLE update = ::BeginUpdateResourceW(temporary.c_str(), FALSE);
			const bool updated = update != nullptr &&
				::UpdateResourceW(update, RT_VERSION, MAKEINTRESOURCEW(VS_VERSION_INFO), MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US),
					resource.data(), static_cast<DWORD>(resource.size())) &&
				::EndUpdateResourceW(update, FALSE);
			if (!updated) {
				if (update != nullptr) {
					::EndUpdateResourceW(update, TRUE);
				}
				::DeleteFileW(temporary.c_str());
				return false;
			}
			if (const auto existing = ReadBytes(target); existing && existing == ReadBytes(temporary)) {
				::DeleteFileW(temporary.c_str());
				return true;
			}
			if (!::MoveFileExW(temporary.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING)) {
				::DeleteFileW(temporary.c_str());
				return false;
			}
			return true;
		}

		bool CopyIfDifferent(const std::filesystem::path& from, const std::filesystem::path& to)
		{
			const auto bytes = ReadBytes(from);
			if (!bytes) {
				return false;
			}
			if (ReadBytes(to) == bytes) {
				return true;
			}
			std::error_code error;
			return std::filesystem::copy_file(from, to, std::filesystem::copy_options::overwrite_existing, error);
		}

	}

	std::filesystem::path OwnPath()
	{
		return SFSE::detail::ModuleFileName(nullptr).value_or(std::wstring());
	}

	std::optional<REL::Version> OwnProductVersion()
	{
		// The stand-in's own parsing, stricter than the plugin's: a resource it did
		// not write counts as none.
		const auto text = REL::read_product_version_text(OwnPath().wstring());
		return text ? ParseVersion(*text) : std::nullopt;
	}

	int RunAsGame(const Options& options, int argc, wchar_t** argv)
	{
		const auto folder = std::filesystem::current_path();
		const auto image = folder / L"Starfield.exe";
		if (!WriteGameImage(image, options.game)) {
			PrintLine(fmt::format("standin: error cannot write the game path={} error={}", Quote(Narrow(image.wstring())), ::GetLastError()));
			return kExitHost;
		}
		// The started game looks for its neighbours beside itself, as the real one does.
		const auto home = OwnPath().parent_path();
		if (options.steam && !CopyIfDifferent(home / L"steam_api64.dll", folder / L"steam_api64.dll")) {
			PrintLine("standin: error cannot copy steam_api64.dll into the game folder");
			return kExitHost;
		}
		std::wstring commandLine = QuoteArgument(image.wstring());
		if (options.pluginPath.empty()) {
			commandLine += L" --plugin " + QuoteArgument((home / L"quiet-lobby-kit.dll").wstring());
		}
		for (int i = 1; i < argc; ++i) {
			commandLine += L" " + QuoteArgument(argv[i]);
		}
		PrintLine(fmt::format("standin: start-game path={} version={}", Quote(Narrow(image.wstring())), options.game.text(".")));

		STARTUPINFOW startup{};
		startup.cb = sizeof(startup);
		startup.dwFlags = STARTF_USESTDHANDLES;
		startup.hStdInput = ::GetStdHandle(STD_INPUT_HANDLE);
		startup.hStdOutput = ::GetStdHandle(STD_OUTPUT_HANDLE);
		startup.hStdError = ::GetStdHandle(STD_ERROR_HANDLE);
		PROCESS_INFORMATION process{};
		const bool started = StartProcessRetryingBusyWine([&] {
			return ::CreateProcessW(image.c_str(), commandLine.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup, &process) != FALSE;
		});
		if (!started) {
			PrintLine(fmt::format("standin: error cannot start the game error={}", ::GetLastError()));
			return kExitHost;
		}
		::CloseHandle(process.hThread);
		::WaitForSingleObject(process.hProcess, INFINITE);
		DWORD exitCode = kExitHost;
		::GetExitCodeProcess(process.hProcess, &exitCode);
		::CloseHandle(process.hProcess);
		return static_cast<int>(exitCode);
	}
}
