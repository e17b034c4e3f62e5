// Writes the fuzzers' seed corpora into the build tree: small address library
// files that use every entry code, the published file cut at many points (with
// and without its count mended to fit the cut), and a set of settings files a
// player might write, in pairs and alone. Nothing here is kept in the source tree.
//
// Usage: qlk-seed-corpus <output folder> [<published address library file>]

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>

#include "Encoder.h"
#include "config/SettingsLoad.h"
#include "support/RawAddressLibrary.h"
#include "support/ReferenceDecoder.h"

namespace
{
	namespace fs = std::filesystem;
	using raw::Bytes;
	using raw::Entry;
	using raw::Header;

	void Write(const fs::path& folder, const std::string& name, const Bytes& bytes)
	{
		fs::create_directories(folder);
		std::ofstream(folder / name, std::ios::binary)
			.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
	}

	void AddressLibrarySeeds(const fs::path& folder, const fs::path& published)
	{
		// Each type byte of the valid 128, on its own after a first absolute entry,
		// and all of them in one stream.
		Bytes all = Header(8, 129);
		Entry(all, 0x00, 1000, 0x1000);
		for (unsigned type = 0; type < 256; ++type) {
			if (type & 0x08) {
				continue;
			}
			Bytes one = Header(8, 2);
			Entry(one, 0x00, 1000, 0x1000);
			Entry(one, static_cast<std::uint8_t>(type), 5, 3);
			Write(folder, fmt::format("type-{:02x}", type), one);
			Entry(all, static_cast<std::uint8_t>(type), type, type * 3);
		}
		Write(folder, "every-type", all);

		// The refusals, each in its smallest form.
		Bytes zero = Header(8, 0);
		Write(folder, "no-entries", zero);
		Bytes invalid = Header(8, 1);
		Entry(invalid, 0x08, 0, 0);
		Write(folder, "unhandled-type", invalid);
		Bytes unscaled = Header(0, 2);
		Entry(unscaled, 0x00, 1, 8);
		Entry(unscaled, 0x92, 5, 0);
		Write(folder, "zero-pointer-size", unscaled);
		Write(folder, "format-1", Header(8, 0, "Starfield.exe", 1));
		Write(folder, "huge-count", Header(8, 0xFFFFFFFF));
		Write(folder, "long-name", Header(8, 0, std::string(64, 'n'), 2));
		Bytes odd = Header(3, 3);
		Entry(odd, 0x00, 7, 9);
		Entry(odd, 0x92, 1, 0);
		Entry(odd, 0xA3, 1, 2);
		Write(folder, "pointer-size-3", odd);

		// The encoder's own choices for a sorted table of near neighbours.
		std::vector<addrlib::Pair> pairs;
		for (std::uint64_t i = 0; i < 64; ++i) {
			pairs.push_back({ 1 + i * i, 0x1000 + i * 8 * (i % 3 ? 1 : 300) + (i % 5 == 0 ? 1 : 0) });
		}
		Write(folder, "encoded", addrlib::encode(REL::Version(1, 7, 36, 0), "Starfield.exe", 8, pairs));

		std::ifstream file(published, std::ios::binary);
		if (!file) {
			std::fprintf(stderr, "qlk-seed-corpus: %s not found, no seeds cut from it\n", published.string().c_str());
			return;
		}
		const Bytes real{ std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>() };
		const auto header = native::ReferenceDecode(real, 0);
		const std::size_t entriesAt = header.end;

		// Every cut inside the header and just past it, then cuts that double up to
		// a size the fuzzer still runs fast on.
		std::vector<std::size_t> cuts;
		for (std::size_t cut = 0; cut <= entriesAt + 40 && cut < real.size(); ++cut) {
			cuts.push_back(cut);
		}
		for (std::size_t cut = 64; cut <= 8 * 1024; cut *= 2) {
			cuts.push_back(cut);
			cuts.push_back(cut + 7);
		}
		std::sort(cuts.begin(), cuts.end());
		cuts.erase(std::unique(cuts.begin(), cuts.end()), cuts.end());
		for (const std::size_t cut : cuts) {
			const Bytes prefix(real.begin(), real.begin() + static_cast<std::ptrdiff_t>(std::min(cut, real.size())));
			Write(folder, fmt::format("published-cut-{}", cut), prefix);
			if (cut < entriesAt + 1) {
				continue;
			}
			// The same bytes with the count mended to the entries that fit: a valid
			// file of the published shape.
			Bytes mended = prefix;
			const auto decoded = native::ReferenceDecode(mended).entries.size();
			const std::size_t countAt = entriesAt - 4;
			for (std::size_t i = 0; i < 4; ++i) {
				mended[countAt + i] = static_cast<std::uint8_t>(decoded >> (8 * i));
			}
			Write(folder, fmt::format("published-mended-{}", cut), mended);
		}
	}

	// The settings fuzzer's seeds, and each of their files alone for the fuzzers
	// of one file's text.
	void SettingsSeeds(const fs::path& folder, const std::vector<fs::path>& oneFileFolders)
	{
		// Flag byte: bit 0 the default file exists, bit 1 the custom file exists.
		struct Seed
		{
			const char* name;
			std::uint8_t files;
			std::string_view defaults;
			std::string_view custom;
		};
		const Seed seeds[] = {
			{ "none", 0, "", "" },
			{ "default-only", 1,
				"[MainMenu]\nEnable = true\n\n[MainMenu.UI]\nBethLogo = false\nGameLogo = false\nIntro = false\nMotd = false\nDelay = false\n", "" },
			{ "custom-intro", 3, "[MainMenu]\nEnable = true\n[MainMenu.UI]\nDelay = true\n", "MainMenu.UI.Intro = true\n" },
			{ "custom-wrong-type", 3, "MainMenu.UI.Delay = true\n", "MainMenu.UI.Delay = 1\n" },
			{ "custom-ui-integer", 3, "MainMenu.UI.Delay = true\n", "[MainMenu]\nUI = 5\n" },
			{ "enable-string", 1, "[MainMenu]\nEnable = \"false\"\n", "" },
			{ "enable-off", 3, "", "MainMenu = { Enable = false, UI = { Motd = true } }\n" },
			{ "custom-broken", 3, "[MainMenu.UI]\nMotd = true\n", "[MainMenu.UI\nMotd = false\n" },
			{ "both-broken", 3, "= true", "[[MainMenu]]\n[MainMenu]\n" },
			{ "comments", 3, "# nothing\n", "# only a comment\r\n" },
			{ "lower-case", 1, "[mainmenu.ui]\ndelay = true\n", "" },
			{ "mixed-values", 3, "[MainMenu.UI]\nBethLogo = 1979-05-27T07:32:00Z\nGameLogo = [true]\nIntro = 1.0\n",
				"[MainMenu.UI]\nMotd = { value = true }\nDelay = 'true'\n" },
			{ "bom-crlf", 3, "\xEF\xBB\xBF[MainMenu]\r\nEnable = false\r\n", "MainMenu.\"UI\".Intro = true\r\n" },
			{ "quoted-dotted", 1, "\"MainMenu.UI\" = { Delay = true }\nMainMenu.UI.Delay = false\n", "" },
			{ "unicode", 3, "[MainMenu.UI]\nBethLogo = true # \xC3\xA9\n", "s = \"\\u00e9\\U0001F600\"\n" },
			{ "invalid-utf8", 3, "a = \"\xFF\xFE\"\n", "\x80\x81" },
			{ "utf16", 3, "\xFE\xFF", std::string_view("\xFF\xFE[\0M\0]\0", 8) },
			{ "utf16-cyrillic", 3, "", std::string_view("#\0 \0\x1D\x04\x30\x04\n\0[\0M\0]\0", 16) },
			{ "utf32", 3, "", std::string_view("\xFF\xFE\0\0[\0\0\0M\0\0\0]\0\0\0", 16) },
			{ "mistakes", 3, "[MainMenu]\nIntro = true\n[MainMenu.UI]\nDelay = \"true\"\n",
				"[MainMenu]\nenable = false\nui = { Intro = true }\n[MainMenu.UI]\nintro = true\nMoto = true\nEnable = false\n"
				"\"a\\nb\\u0001\\u0085\" = 1\n[MainMenu.UI.BethLogo]\n[[MainMenu.UI.GameLogo]]\n" },
			{ "misplaced", 3, "Intro = true\nmotd = 1\n[mainmenu.ui]\nDelay = true\n[MAINMENU]\nenable = false\n",
				"[MainMenu.Ui]\n[UI]\nGameLogo = true\n[MainMnu.UI]\nx = 1\n[MainMenu]\nuI = { Intro = true }\n" },
			{ "not-tables", 3, "MainMenu = false\n", "[[MainMenu]]\nUI = 5\n" },
			{ "many-mistakes", 1,
				"[MainMenu.UI]\na = 1\nb = 1\nc = 1\nd = 1\ne = 1\nf = 1\ng = 1\nh = 1\ni = 1\nj = 1\nk = 1\nl = 1\n[MainMenu]\nm = 1\n", "" },
			// Every kind of value and key the library reads, so that mutations reach
			// each of its readers and what each assumes of its input.
			{ "values", 3,
				"i = [+1, -0, 1_000, 0xDEAD_beef, 0o755, 0b1101]\nf = [1e1, -1.5E-7, 6.626e-34, +inf, -nan, 0.0]\n"
				"d = [1979-05-27T07:32:00Z, 1979-05-27 00:32:00.999999-07:00, 1979-05-27T07:32:00, 1979-05-27, 07:32:00, 00:32:00.5]\n",
				"s = [\"a\\tb\\u00E9\\U0001F600\", 'c:\\d', \"\"\"\nx\\\n  y\"\"\", '''\nz''']\n"
				"\"k\".'l'.m = { n = [], o = {} }\n[[p.q]]\n[p.q.r]\nb = [true, false]\n" },
			{ "deep", 1, "a = [[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]\n", "" },
			// Near the nesting limit in each way a file nests, so that a copied piece
			// takes a mutation past it.
			{ "deep-key", 2, "", "a.b.c.d.e.f.g.h.i.j.k.l.m.n.o.p.q.r.s.t.u.v.w.x.y.z.a.b.c.d.e.f.g.h.i.j.k.l.m.n.o.p.q.r.s.t.u.v.w.x.y.z = 1\n" },
			{ "deep-header", 1, "[a.\"b.c\".d.e.f.g.h.i.j.k.l.m.n.o.p.q.r.s.t.u.v.w.x.y.z.a.b.c.d.e.f.g.h.i.j.k.l.m.n.o.p.q.r.s.t.u.v.w.x.y.z]\n"
				"a.b.c = [ { d.e = 1 } ]\n", "" },
			{ "deep-inline", 3, "x = { a.b = { c.d = { e.f = { g.h = { i.j = { k.l = { m.n = [ { o.p = [ [ 1 ] ] } ] } } } } } } }\n",
				"[[a]]\n[[a.b]]\n[[a.b.c]]\n[a.b.c.d]\ne = '''\n[x.y.z]\n'''\n" },
			// Lists of tables named again, in other ways of writing their names, and
			// tables in them: each part that names such a list is two levels.
			{ "lists-again", 3, "[[a]]\n[[a.b]]\n[[\"a\".'b']]\n[a.\"\\u0062\".c]\nd = 1\n[[a]]\n[a.b.c.d]\ne = 1\n",
				"[[p]]\n[[p.q]]\n[[p.q.r]]\n[[p.q.r.s]]\n[[p.q.r.s.t]]\n[[p.q.r.s.t.u]]\n[[p.q.r.s.t.u.v]]\n[p.q.r.s.t.u.v.w]\nx = { y = [1] }\n" },
			// Strings that end where a reader might take them on to the line's end,
			// with levels after them on the line.
			{ "strings-ended", 3, "a = ['C:\\', \"\"\"x\"\"\"\", '''y'''', \"\"\"z\"\"\"\"\", [[1]]]\n",
				"x = { p = 'C:\\', q = '''r'''', s.t = { u = [[2]] } }\n" },
		};
		// The largest file the plugin reads and one byte more, both of comments after
		// a switch, so that mutations work on either side of the size bound.
		const std::string largest = [] {
			std::string text = "[MainMenu.UI]\nIntro = true\n";
			while (text.size() < kLargestSettingsFile) {
				text += std::string(std::min<std::size_t>(60, kLargestSettingsFile - text.size() - 1), '#') + "\n";
			}
			return text;
		}();
		const std::string onePast = largest + "\n";
		const std::vector<Seed> sized = { { "largest", 3, "MainMenu.UI.Motd = true\n", largest },
			{ "one-past", 3, largest, onePast } };
		std::vector<Seed> all(std::begin(seeds), std::end(seeds));
		all.insert(all.end(), sized.begin(), sized.end());
		for (const auto& seed : all) {
			Bytes bytes{ seed.files };
			bytes.insert(bytes.end(), seed.defaults.begin(), seed.defaults.end());
			bytes.push_back(0);
			bytes.insert(bytes.end(), seed.custom.begin(), seed.custom.end());
			Write(folder, seed.name, bytes);
			for (const auto& oneFile : oneFileFolders) {
				Write(oneFile, fmt::format("{}-default", seed.name), Bytes(seed.defaults.begin(), seed.defaults.end()));
				Write(oneFile, fmt::format("{}-custom", seed.name), Bytes(seed.custom.begin(), seed.custom.end()));
			}
		}
	}

	void RoundTripSeeds(const fs::path& folder)
	{
		std::mt19937_64 random(36);
		for (std::size_t length : { 8, 24, 64, 200, 1000, 4000 }) {
			for (int variant = 0; variant < 3; ++variant) {
				Bytes bytes(length);
				for (auto& byte : bytes) {
					byte = static_cast<std::uint8_t>(random() >> (variant * 8));
				}
				Write(folder, fmt::format("random-{}-{}", length, variant), bytes);
			}
		}
	}
}

int main(int argc, char** argv)
{
	if (argc < 2) {
		std::fprintf(stderr, "usage: qlk-seed-corpus <output folder> [<published address library file>]\n");
		return 2;
	}
	const fs::path out = argv[1];
	fs::remove_all(out);
	AddressLibrarySeeds(out / "addrlib-reader", argc > 2 ? fs::path(argv[2]) : fs::path());
	SettingsSeeds(out / "settings", { out / "settings-parser", out / "settings-depth" });
	RoundTripSeeds(out / "encode-roundtrip");
	return 0;
}
