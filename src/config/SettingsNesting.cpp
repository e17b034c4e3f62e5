#include "config/SettingsNesting.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "config/TomlText.h"

namespace
{
	// The text of a key part as the library keys its table with it: a quoted part
	// without its quotes and with its escapes read. Parts the library refuses are
	// taken as written, as nothing after them is built.
	void AppendKeyPart(std::string& out, std::string_view part)
	{
		if (part.size() < 2 || (part.front() != '"' && part.front() != '\'')) {
			out += part;
			return;
		}
		const bool basic = part.front() == '"';
		part = part.substr(1, part.back() == part.front() ? part.size() - 2 : part.size() - 1);
		for (std::size_t at = 0; at < part.size(); ++at) {
			if (!basic || part[at] != '\\' || at + 1 == part.size()) {
				out += part[at];
				continue;
			}
			const char escape = part[++at];
			const auto simple = std::string_view("btnfr\"\\").find(escape);
			if (simple != std::string_view::npos) {
				out += "\b\t\n\f\r\"\\"[simple];
				continue;
			}
			const std::size_t digits = escape == 'u' ? 4 : escape == 'U' ? 8 : 0;
			std::uint32_t c = 0;
			std::size_t read = 0;
			for (; read < digits && at + 1 + read < part.size(); ++read) {
				const char h = part[at + 1 + read];
				const int value = h >= '0' && h <= '9' ? h - '0' : h >= 'a' && h <= 'f' ? h - 'a' + 10 : h >= 'A' && h <= 'F' ? h - 'A' + 10 : -1;
				if (value < 0) {
					break;
				}
				c = c << 4 | static_cast<std::uint32_t>(value);
			}
			if (digits == 0 || read < digits || c > 0x10FFFF) {
				out += '\\';
				out += escape;
				continue;
			}
			at += digits;
			if (c < 0x80) {
				out += static_cast<char>(c);
			} else if (c < 0x800) {
				out += static_cast<char>(0xC0 | c >> 6);
				out += static_cast<char>(0x80 | (c & 0x3F));
			} else if (c < 0x10000) {
				out += static_cast<char>(0xE0 | c >> 12);
				out += static_cast<char>(0x80 | (c >> 6 & 0x3F));
				out += static_cast<char>(0x80 | (c & 0x3F));
			} else {
				out += static_cast<char>(0xF0 | c >> 18);
				out += static_cast<char>(0x80 | (c >> 12 & 0x3F));
				out += static_cast<char>(0x80 | (c >> 6 & 0x3F));
				out += static_cast<char>(0x80 | (c & 0x3F));
			}
		}
	}

	// The tables and lists of tables that headers name, by their parts. The library
	// takes a header's part that names a list of tables for the last table in it:
	// the list and that table are two levels, where the part is written once. And
	// each [[list]] header that names the list again adds a table to it, so the
	// parts below it name what is in that table, new, and no longer the older ones.
	class HeaderTables
	{
	public:
		struct Found
		{
			std::size_t table;
			bool list;
		};

		static constexpr std::size_t kRoot = 0;

		// The table, or list of tables, `part` names below `parent`, made a plain
		// table when no header has named it yet.
		Found Enter(std::size_t parent, std::string_view part)
		{
			_key.assign(reinterpret_cast<const char*>(&parent), sizeof parent);
			const std::size_t generation = _tables[parent].generation;
			_key.append(reinterpret_cast<const char*>(&generation), sizeof generation);
			AppendKeyPart(_key, part);
			const auto [found, made] = _byKey.try_emplace(_key, _tables.size());
			if (made) {
				_tables.push_back({});
			}
			return { found->second, _tables[found->second].list };
		}

		// A [[list]] header named `table`: from here on a list, with a new last table.
		void AddTableTo(std::size_t table)
		{
			_tables[table].list = true;
			++_tables[table].generation;
			_anyList = true;
		}

		[[nodiscard]] bool AnyList() const noexcept { return _anyList; }

	private:
		struct Table
		{
			bool list = false;
			std::size_t generation = 0;  // of the last table in the list: the parts below it are keyed with it
		};

		bool _anyList = false;
		std::vector<Table> _tables{ Table{} };
		std::unordered_map<std::string, std::size_t> _byKey;
		std::string _key;
	};

	// One pass over the text with no recursion, so that it is itself safe on any
	// bytes: it tracks only what the depth of the table the library would build,
	// and the number of its parts, depend on. It allocates only for the parts of
	// headers, which the bound on names bounds.
	class NestingScan
	{
	public:
		explicit NestingScan(std::string_view text) noexcept :
			_text(text)
		{
			// The library skips a UTF-8 byte order mark before the first line.
			if (_text.starts_with(kUtf8Mark)) {
				_at = kUtf8Mark.size();
			}
		}

		[[nodiscard]] std::optional<PassedSettingsBound> Run() noexcept
		{
			while (!_passed && _at < _text.size()) {
				const char c = _text[_at];
				if (c == ' ' || c == '\t' || c == '\r') {
					++_at;
				} else if (c == '\n') {
					++_at;
					// Only lists go on over lines; a line at the top starts a key or header.
					if (_open == 0) {
						_expect = Expect::key;
						_keyLevel = _tableLevel;
					}
				} else if (c == '#') {
					const auto end = _text.find('\n', _at);
					_at = end == std::string_view::npos ? _text.size() : end;
				} else if (_expect == Expect::key) {
					Key(c);
				} else if (_expect == Expect::value) {
					Value(c);
				} else {
					Next(c);
				}
			}
			if (!_passed) {
				return std::nullopt;
			}
			return PassedSettingsBound{ _passed->first, Position(_passed->second) };
		}

		[[nodiscard]] std::size_t Deepest() const noexcept { return _deepest; }

	private:
		enum class Expect
		{
			key,    // a key, at the start of a line or in an inline table
			value,  // after '=', or an element of a list
			next,   // after a value: a ',' or a closing bracket, or anything the library refuses
		};

		struct Open
		{
			bool inlineTable;
			std::size_t level;  // the level of the list or table itself
		};

		// A level or a name is counted at the text that makes it; the first one past
		// its bound ends the scan.
		bool Counted(std::size_t level, std::size_t at) noexcept
		{
			_deepest = std::max(_deepest, level);
			if (level > kDeepestSettingsLevel) {
				_passed = { SettingsBound::nesting, at };
				return false;
			}
			return true;
		}

		bool Named(std::size_t at) noexcept
		{
			if (++_names > kMostSettingsNames) {
				_passed = { SettingsBound::names, at };
				return false;
			}
			return true;
		}

		[[nodiscard]] bool Ahead(std::string_view what) const noexcept { return _text.substr(_at).starts_with(what); }

		void SkipBlanks() noexcept
		{
			while (_at < _text.size() && (_text[_at] == ' ' || _text[_at] == '\t')) {
				++_at;
			}
		}

		// A string at _at, with the quote it starts with. A single-line one ends at its
		// line's end, where the library stops with an error anyway.
		void SkipString() noexcept
		{
			const char quote = _text[_at];
			const bool basic = quote == '"';
			const bool multiLine = Ahead(basic ? "\"\"\"" : "'''");
			_at += multiLine ? 3 : 1;
			while (_at < _text.size()) {
				const char c = _text[_at];
				if (basic && c == '\\') {
					_at += 2;
				} else if (c == quote) {
					if (!multiLine) {
						++_at;
						return;
					}
					// Up to two quotes before the closing three belong to the string.
					std::size_t run = 0;
					while (_at + run < _text.size() && _text[_at + run] == quote) {
						++run;
					}
					_at += std::min<std::size_t>(run, 5);
					if (run >= 3) {
						return;
					}
				} else if (c == '\n' && !multiLine) {
					return;
				} else {
					++_at;
				}
			}
			_at = std::min(_at, _text.size());
		}

		// One part of a key at _at: a bare key or a single-line string. False for
		// anything else, which the library refuses there.
		bool KeyPart() noexcept
		{
			if (_at >= _text.size()) {
				return false;
			}
			const char c = _text[_at];
			if (IsBareKeyCharacter(c)) {
				while (_at < _text.size() && IsBareKeyCharacter(_text[_at])) {
					++_at;
				}
				return true;
			}
			if ((c == '"' || c == '\'') && !Ahead(c == '"' ? "\"\"\"" : "'''")) {
				SkipString();
				return true;
			}
			return false;
		}

		// The parts of a dotted key or header from _at, each one level below the one
		// before; the level of the last, or nullopt where the key is broken or too deep.
		std::optional<std::size_t> Path(std::size_t level) noexcept
		{
			while (true) {
				SkipBlanks();
				const std::size_t start = _at;
				if (!KeyPart() || !Counted(++level, start) || !Named(start)) {
					return std::nullopt;
				}
				SkipBlanks();
				if (_at >= _text.size() || _text[_at] != '.') {
					return level;
				}
				++_at;
			}
		}

		void Key(char c) noexcept
		{
			if (c == '[' && _open == 0) {
				Header();
				return;
			}
			if (c == '}' && _open > 0 && _stack[_open - 1].inlineTable) {
				--_open;
				_expect = Expect::next;
				++_at;
				return;
			}
			_expect = Expect::next;
			const auto level = Path(_keyLevel);
			if (level && _at < _text.size() && _text[_at] == '=') {
				++_at;
				_expect = Expect::value;
				_valueLevel = *level;
			}
		}

		void Header() noexcept
		{
			const std::size_t start = _at;
			const bool list = Ahead("[[");
			_at += list ? 2 : 1;
			_expect = Expect::next;
			std::size_t level = 0;
			std::size_t table = HeaderTables::kRoot;
			while (true) {
				SkipBlanks();
				const std::size_t partStart = _at;
				if (!KeyPart() || !Counted(++level, partStart) || !Named(partStart)) {
					return;
				}
				// Until a [[list]] header, every table is a plain one, looked up or not.
				const auto found = list || _headers.AnyList() ? _headers.Enter(table, _text.substr(partStart, _at - partStart))
				                                              : HeaderTables::Found{ HeaderTables::kRoot, false };
				table = found.table;
				SkipBlanks();
				if (_at >= _text.size() || _text[_at] != '.') {
					break;
				}
				++_at;
				// A part on the way that names a list of tables stands for its last table.
				if (found.list && !Counted(++level, partStart)) {
					return;
				}
			}
			// The table a [[list]] header adds sits one level below the list.
			if (list) {
				_headers.AddTableTo(table);
				++level;
			}
			_tableLevel = level;
			if (!Counted(_tableLevel, start)) {
				return;
			}
			if (Ahead(list ? "]]" : "]")) {
				_at += list ? 2 : 1;
			}
		}

		void Value(char c) noexcept
		{
			if (c == ']' && _open > 0 && !_stack[_open - 1].inlineTable) {
				--_open;
				_expect = Expect::next;
				++_at;
				return;
			}
			if (!Counted(_valueLevel, _at)) {
				return;
			}
			if (c == '[' || c == '{') {
				_stack[_open++] = { c == '{', _valueLevel };
				++_at;
				if (c == '{') {
					_expect = Expect::key;
					_keyLevel = _valueLevel;
				} else {
					++_valueLevel;
				}
				return;
			}
			_expect = Expect::next;
			if (c == '"' || c == '\'') {
				SkipString();
				return;
			}
			// A number, boolean, date or time, or something the library refuses.
			while (_at < _text.size() && std::string_view(",]}#\n\r \t[{\"'").find(_text[_at]) == std::string_view::npos) {
				++_at;
			}
		}

		void Next(char c) noexcept
		{
			if (c == '"' || c == '\'') {
				SkipString();
				return;
			}
			++_at;
			if (_open == 0) {
				return;
			}
			const Open& inner = _stack[_open - 1];
			if (c == ',') {
				_expect = inner.inlineTable ? Expect::key : Expect::value;
				_keyLevel = inner.level;
				_valueLevel = inner.level + 1;
			} else if ((c == '}' && inner.inlineTable) || (c == ']' && !inner.inlineTable)) {
				--_open;
			}
		}

		// Lines count from 1 at each '\n', columns count characters (not UTF-8
		// continuation bytes) from 1, as the library gives them.
		[[nodiscard]] toml::source_position Position(std::size_t at) const noexcept
		{
			const std::string_view before = _text.substr(0, at);
			const auto lineStart = before.rfind('\n');
			std::size_t column = 1;
			std::size_t from = lineStart == std::string_view::npos ? (_text.starts_with(kUtf8Mark) ? kUtf8Mark.size() : 0) : lineStart + 1;
			for (std::size_t i = from; i < at; ++i) {
				column += (static_cast<unsigned char>(_text[i]) & 0xC0) != 0x80 ? 1 : 0;
			}
			const auto line = 1 + std::count(before.begin(), before.end(), '\n');
			return { static_cast<toml::source_index>(line), static_cast<toml::source_index>(column) };
		}

		std::string_view _text;
		std::size_t _at = 0;
		Expect _expect = Expect::key;
		std::size_t _tableLevel = 0;
		std::size_t _keyLevel = 0;
		std::size_t _valueLevel = 0;
		// Every open list or inline table is one level below the one it is in, and
		// none is opened past the limit, so this many always suffice.
		std::array<Open, kDeepestSettingsLevel + 1> _stack{};
		std::size_t _open = 0;
		std::size_t _names = 0;
		std::size_t _deepest = 0;
		HeaderTables _headers;
		std::optional<std::pair<SettingsBound, std::size_t>> _passed;
	};
}

std::optional<PassedSettingsBound> FindPassedBound(std::string_view text) noexcept
{
	return NestingScan(text).Run();
}

std::size_t DeepestSettingsLevel(std::string_view text) noexcept
{
	NestingScan scan(text);
	static_cast<void>(scan.Run());
	return scan.Deepest();
}
