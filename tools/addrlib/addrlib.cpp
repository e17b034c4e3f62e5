// addrlib: reads, checks and writes address library files with the plugin's own
// reader, so what it says about a file is what the plugin would find.

#include <cstdint>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <shellapi.h>

#include <fmt/format.h>

#include "Encoder.h"
#include "REL/ID/Format.h"
#include "SFSE/TextConversion.h"
#include "REL/ID/Messages.h"
#include "REL/ID/SharedTable.h"

namespace
{
	namespace database = REL::database;
	namespace messages = REL::database::messages;

	// Goes to standard output for --help and to standard error through usage_error.
	constexpr std::string_view usage =
		"usage:\n"
		"  addrlib lookup FILE ID...\n"
		"      one line per ID: the id in decimal, a space and its offset as 0x and\n"
		"      lowercase hex; an id the file lacks prints \"ID absent\" and the exit\n"
		"      code is 1.\n"
		"  addrlib info FILE\n"
		"      format, game version, name, pointer size, entry count, id range, and\n"
		"      whether the ids are distinct and stored in ascending order, and the\n"
		"      offset table the plugin shares for it: a direct index by id, or pairs\n"
		"      sorted by id when the ids run too high for one, and its bytes.\n"
		"  addrlib encode OUT VERSION NAME PTRSIZE < PAIRS\n"
		"      writes a format-2 file to OUT for game VERSION (as 1.7.36.0) with the\n"
		"      NAME and PTRSIZE (the scale of scaled offsets, 8 in published files).\n"
		"      PAIRS on standard input: one \"id offset\" pair per line, each number\n"
		"      decimal or 0x-prefixed hex; blank lines and lines starting with # are\n"
		"      skipped. Entries are written in the order given, each with the\n"
		"      shortest code its values allow.\n"
		"  addrlib --help\n"
		"Numbers (ID, PTRSIZE) are decimal or 0x-prefixed hex. A file that cannot be\n"
		"used prints the plugin's message on standard error and exits with 1.\n";

	// Returns 2, so a script can tell a mistyped command line from exit code 1, which stands for a
	// file that cannot be used or an absent id.
	int usage_error(std::string_view what)
	{
		std::cerr << "addrlib: " << what << "\n\n" << usage;
		return 2;
	}

	// Takes digits only: a sign, a space or an empty text gives nullopt. A bare "0x" is too short
	// for the prefix test, stays decimal and fails at the x.
	[[nodiscard]] std::optional<std::uint64_t> parse_number(std::string_view text)
	{
		int base = 10;
		if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
			base = 16;
			text.remove_prefix(2);
		}
		if (text.empty()) {
			return std::nullopt;
		}
		std::uint64_t value = 0;
		for (const char c : text) {
			unsigned digit = 0;
			if (c >= '0' && c <= '9') {
				digit = static_cast<unsigned>(c - '0');
			} else if (base == 16 && c >= 'a' && c <= 'f') {
				digit = static_cast<unsigned>(c - 'a' + 10);
			} else if (base == 16 && c >= 'A' && c <= 'F') {
				digit = static_cast<unsigned>(c - 'A' + 10);
			} else {
				return std::nullopt;
			}
			// Tests before multiplying, since the product itself could wrap. With
			// 1844674407370955161 so far in base 10, a next digit of 5 gives exactly UINT64_MAX
			// and passes, while 6 lowers the bound to 1844674407370955160 and is refused.
			if (value > (UINT64_MAX - digit) / static_cast<unsigned>(base)) {
				return std::nullopt;
			}
			value = value * static_cast<unsigned>(base) + digit;
		}
		return value;
	}

	// Accepts one to four dotted parts, each at most 0xFFFF; parts not given keep the value a
	// default Version has. An empty part, as in "1..7" or "1.7.", is refused by parse_number.
	[[nodiscard]] std::optional<REL::Version> parse_version(std::string_view text)
	{
		REL::Version version;
		for (std::size_t part = 0; part < 4; ++part) {
			const auto dot = text.find('.');
			const auto number = parse_number(text.substr(0, dot));
			if (!number || *number > 0xFFFF || text.starts_with("0x")) {
				return std::nullopt;
			}
			version[part] = static_cast<REL::Version::value_type>(*number);
			if (dot == std::string_view::npos) {
				return version;
			}
			text.remove_prefix(dot + 1);
		}
		// Reached only when a dot follows the fourth part, so "1.7.36.0.1" is refused rather than
		// cut short.
		return std::nullopt;
	}

	// Arguments arrive as UTF-8 (see main); a folder may hold any letters.
	[[nodiscard]] std::filesystem::path path_of(const std::string& utf8)
	{
		// The char8_t string makes the path constructor read the bytes as UTF-8; from a plain
		// std::string Windows would read them in the ANSI code page.
		return std::filesystem::path(std::u8string(utf8.begin(), utf8.end()));
	}

	// The command line as typed, each argument in UTF-8: the narrow argv holds the
	// ANSI code page's form, which loses every letter outside it (Cyrillic in a
	// Western one), so a file in such a folder would never be found.
	[[nodiscard]] std::vector<std::string> utf8_arguments()
	{
		int count = 0;
		// The array and its strings are one block, so the single LocalFree below releases them
		// all, after the loop has converted each argument. If the call fails the pointer is null,
		// the loop is skipped and main reports a missing command.
		wchar_t** wide = ::CommandLineToArgvW(::GetCommandLineW(), &count);
		std::vector<std::string> arguments;
		for (int i = 0; wide && i < count; ++i) {
			arguments.push_back(SFSE::detail::Utf16ToUtf8(wide[i]));
		}
		::LocalFree(wide);
		return arguments;
	}

	// The platform the file name is for, as the plugin names files: a "-1" after the
	// four version numbers is the Microsoft Store build, none is Steam.
	[[nodiscard]] std::string_view platform_of(const std::filesystem::path& path)
	{
		const auto stem = path.stem().u8string();
		// The dash after "versionlib" counts too: versionlib-1-7-36-0 has four dashes and is
		// Steam, versionlib-1-7-36-0-1 has five and is not.
		if (stem.starts_with(u8"versionlib-") && std::count(stem.begin(), stem.end(), u8'-') == 4) {
			return "Steam";
		}
		return "Microsoft Store";
	}

	// Holds the file decoded twice: table and result describe the entries for info, while body and
	// offsets form the lookup table.
	struct Decoded
	{
		database::header_t header;
		std::vector<database::Entry> table;
		database::unpack_result result;
		bool distinct{ false };
		// The offset table the plugin builds from the file, in its shared layout.
		std::vector<database::Pair> body;
		// Describes the table built in body's memory, so body must not be resized or freed while
		// this is in use. Moving a Decoded keeps the vector's buffer and the view with it; a
		// copy's view would still refer to the source's buffer.
		database::table_view offsets;
	};

	// Reads and decodes the whole file; on failure prints the plugin's message.
	[[nodiscard]] std::optional<Decoded> decode_file(const std::string& fileName)
	{
		const auto path = path_of(fileName);
		std::error_code error;
		// The error_code overload does not throw; a path that cannot be examined counts as not
		// found.
		if (!std::filesystem::exists(path, error)) {
			std::cerr << messages::file_not_found(fileName) << '\n';
			return std::nullopt;
		}
		std::ifstream file(path, std::ios::binary);
		if (!file) {
			std::cerr << messages::open_failed << '\n';
			return std::nullopt;
		}
		const std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());

		Decoded decoded;
		// Captures by reference, so the message carries whatever version the header holds when the
		// call is made: the default one until header.read has filled it.
		const auto cannotRead = [&] {
			std::cerr << messages::locate_failed(fileName, decoded.header.version, platform_of(path)) << '\n';
			return std::nullopt;
		};
		if (file.bad()) {
			return cannotRead();
		}

		database::reader input(bytes);
		switch (decoded.header.read(input)) {
		case database::error::none:
			break;
		case database::error::unsupported_format:
			std::cerr << messages::unsupported_format(decoded.header.format) << '\n';
			return std::nullopt;
		default:
			return cannotRead();
		}
		// Must come before the resizes below, which trust address_count: a count too large for the
		// remaining bytes is refused before memory is allocated for it.
		if (!database::entries_may_fit(decoded.header, input.remaining())) {
			return cannotRead();
		}
		// The offset table is built from the same entries the unpacking below reads.
		database::reader entries = input;

		decoded.table.resize(decoded.header.address_count);
		// The table must already have address_count elements here. The copy in entries still
		// stands at the first entry, ready for build_table.
		decoded.result = database::unpack(input, decoded.header, decoded.table);
		switch (decoded.result.code) {
		case database::error::none:
			break;
		case database::error::unhandled_type:
			std::cerr << messages::unhandled_type << '\n';
			return std::nullopt;
		case database::error::zero_pointer_size:
			std::cerr << messages::zero_pointer_size << '\n';
			return std::nullopt;
		default:
			return cannotRead();
		}
		// From here on the table is in id order, which info relies on for its range; whether the
		// file itself was in order stays in result.ascending.
		decoded.distinct = database::make_sorted(decoded.table, decoded.result);

		decoded.body.resize(decoded.header.address_count);
		// The storage is allocated as Pairs, not bytes, so that it is aligned for them. The length
		// from table_body_size must never exceed address_count Pairs, or the build would run past
		// the vector.
		const std::span<std::uint8_t> body(reinterpret_cast<std::uint8_t*>(decoded.body.data()),
			static_cast<std::size_t>(database::table_body_size(decoded.header.address_count)));
		// Can still fail after a clean unpack, because the lookup table has its own limits on ids
		// and offsets; the message names the refused value.
		const auto built = database::build_table(entries, decoded.header, body, decoded.offsets);
		switch (built.code) {
		case database::error::none:
			break;
		case database::error::id_too_large:
			std::cerr << messages::id_too_large(built.refused, built.decoded) << '\n';
			return std::nullopt;
		case database::error::offset_too_large:
			std::cerr << messages::offset_too_large(built.refused, built.decoded) << '\n';
			return std::nullopt;
		default:
			return cannotRead();
		}
		return decoded;
	}

	// Parses all ids before opening the file, so one bad id exits with 2 and prints no results.
	// Ids are answered in the order typed, repeats included, and an absent one does not stop the
	// rest.
	int lookup(std::span<const std::string> args)
	{
		if (args.size() < 2) {
			return usage_error("lookup needs a file and at least one id");
		}
		std::vector<std::uint64_t> ids;
		for (const std::string& arg : args.subspan(1)) {
			const auto id = parse_number(arg);
			if (!id) {
				return usage_error(fmt::format("not an id: {}", arg));
			}
			ids.push_back(*id);
		}
		const auto decoded = decode_file(args[0]);
		if (!decoded) {
			return 1;
		}
		int status = 0;
		for (const auto id : ids) {
			// Searches the table built as the plugin builds it, not the decoded entries, so the
			// answer comes by the same route as in the game.
			if (std::uint64_t offset = 0; decoded->offsets.find(id, offset)) {
				std::cout << fmt::format("{} 0x{:x}\n", id, offset);
			} else {
				std::cout << fmt::format("{} absent\n", id);
				status = 1;
			}
		}
		return status;
	}

	int info(std::span<const std::string> args)
	{
		if (args.size() != 1) {
			return usage_error("info needs exactly one file");
		}
		const auto decoded = decode_file(args[0]);
		if (!decoded) {
			return 1;
		}
		const auto& header = decoded->header;
		std::cout << fmt::format("format: {}\n", header.format);
		std::cout << fmt::format("version: {}\n", header.version.text("."));
		std::cout << fmt::format("name: {}", header.name_view());
		// The file may state a longer name than the header keeps; the note shows the length it
		// stated.
		if (header.stored_name_length != header.name_length) {
			std::cout << fmt::format(" (cut from {} bytes)", header.stored_name_length);
		}
		std::cout << '\n';
		std::cout << fmt::format("pointer size: {}\n", header.pointer_size);
		std::cout << fmt::format("count: {}\n", header.address_count);
		// A file may hold no entries, and front and back are undefined on an empty vector. The
		// table is sorted by id, so they are the lowest and highest.
		if (!decoded->table.empty()) {
			std::cout << fmt::format("ids: {} to {}\n", decoded->table.front().id, decoded->table.back().id);
		}
		std::cout << fmt::format("ids distinct: {}\n", decoded->distinct ? "yes" : "no");
		std::cout << fmt::format("ids sorted: {}\n", decoded->result.ascending ? "yes" : "no");
		// Depends on the entry count alone, so either layout below reports the same size.
		const auto tableBytes = database::shared_table_size(header.address_count);
		if (!decoded->offsets.index.empty()) {
			std::cout << fmt::format("offset table: direct index of {} slots in {} bytes\n", decoded->offsets.index.size(), tableBytes);
		} else {
			std::cout << fmt::format("offset table: {} pairs sorted by id in {} bytes\n", decoded->offsets.pairs.size(), tableBytes);
		}
		return 0;
	}

	// Reads and encodes all input before opening OUT, so a bad line or an encoding error leaves an
	// existing file untouched.
	int encode(std::span<const std::string> args)
	{
		if (args.size() != 4) {
			return usage_error("encode needs OUT VERSION NAME PTRSIZE");
		}
		const auto version = parse_version(args[1]);
		if (!version) {
			return usage_error(fmt::format("not a version: {}", args[1]));
		}
		const auto pointerSize = parse_number(args[3]);
		// The limit makes the cast to 32 bits below lossless. Zero is accepted, and the encoder
		// then writes no scaled offsets.
		if (!pointerSize || *pointerSize > UINT32_MAX) {
			return usage_error(fmt::format("not a pointer size: {}", args[3]));
		}

		std::vector<addrlib::Pair> pairs;
		std::string line;
		// Skipped lines are counted as well, so the number in an error matches the line in the
		// input.
		for (std::size_t number = 1; std::getline(std::cin, line); ++number) {
			// Standard input is in binary mode, so a Windows line end leaves its carriage return
			// here, where it would spoil the offset's last digit.
			if (!line.empty() && line.back() == '\r') {
				line.pop_back();
			}
			const auto first = line.find_first_not_of(" \t");
			if (first == std::string::npos || line[first] == '#') {
				continue;
			}
			// Each position is searched from the one before, and npos carries through. For "12
			// 0x40" they are 2, 3, npos and npos; for "12" all four are npos, so the offset is
			// missing and the line is refused.
			const auto idEnd = line.find_first_of(" \t", first);
			const auto offsetStart = idEnd == std::string::npos ? idEnd : line.find_first_not_of(" \t", idEnd);
			const auto offsetEnd = offsetStart == std::string::npos ? offsetStart : line.find_first_of(" \t", offsetStart);
			const auto trailing = offsetEnd == std::string::npos ? offsetEnd : line.find_first_not_of(" \t", offsetEnd);
			// When idEnd is npos the difference is a huge length, which substr cuts to the end of
			// the line.
			const auto id = parse_number(std::string_view(line).substr(first, idEnd - first));
			const auto offset = offsetStart == std::string::npos ?
			                        std::nullopt :
			                        parse_number(std::string_view(line).substr(offsetStart, offsetEnd - offsetStart));
			// Blanks after the offset are fine, but a third word is refused, even a comment
			// starting with #.
			if (!id || !offset || trailing != std::string::npos) {
				std::cerr << fmt::format("addrlib: line {}: expected \"id offset\": {}\n", number, line);
				return 1;
			}
			pairs.push_back({ *id, *offset });
		}

		const auto bytes = addrlib::encode(*version, args[2], static_cast<std::uint32_t>(*pointerSize), pairs);
		std::ofstream out(path_of(args[0]), std::ios::binary | std::ios::trunc);
		out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
		// Closing flushes the buffer, so the check after it catches a failed open, write or flush
		// alike; testing earlier could miss a full disk.
		out.close();
		if (!out) {
			std::cerr << fmt::format("addrlib: cannot write {}\n", args[0]);
			return 1;
		}
		return 0;
	}
}

int main()
{
	// Plain line ends, so the output compares the same under Wine and on Windows.
	_setmode(_fileno(stdout), _O_BINARY);
	_setmode(_fileno(stderr), _O_BINARY);
	// Text mode would also take a Ctrl-Z byte as the end of the input.
	_setmode(_fileno(stdin), _O_BINARY);

	// The span and the command view point into this vector, so it must outlive them. Element 0 is
	// the program's name and 1 the command, hence subspan(2) for the handlers.
	const auto arguments = utf8_arguments();
	const std::span<const std::string> args(arguments);
	if (args.size() < 2) {
		return usage_error("no command");
	}
	const std::string_view command = args[1];
	// Turns exceptions such as the encoder's length_error or a failed allocation into a message
	// and exit code 1.
	try {
		if (command == "--help" || command == "-h" || command == "help") {
			std::cout << usage;
			return 0;
		}
		if (command == "lookup") {
			return lookup(args.subspan(2));
		}
		if (command == "info") {
			return info(args.subspan(2));
		}
		if (command == "encode") {
			return encode(args.subspan(2));
		}
	} catch (const std::exception& error) {
		std::cerr << "addrlib: " << error.what() << '\n';
		return 1;
	}
	return usage_error(fmt::format("unknown command: {}", command));
}
