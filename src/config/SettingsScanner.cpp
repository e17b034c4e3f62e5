#include "config/SettingsScanner.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <unordered_map>
#include <utility>

#include "config/TomlText.h"
#include "config/Utf8Text.h"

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
			AppendUtf8(out, c);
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
	// bytes: it tracks what the depth of the table the library would build, and
	// the number of its parts, depend on, and where strings open and close; the
	// lines' keys and headers when asked for.
	class Scanner
	{
	public:
		Scanner(std::string_view text, bool withLines) :
			_text(text), _at(text.size() - WithoutUtf8Mark(text).size()), _withLines(withLines)
		{}

		SettingsScan Run()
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
			_scan.deepest = _deepest;
			if (_passed) {
				_scan.passed = PassedSettingsBound{ _passed->first, PositionOf(_text, _passed->second) };
			}
			return std::move(_scan);
		}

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
			const std::size_t begin = _at;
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
					Unclosed(begin, 1);
					return;
				} else {
					++_at;
				}
			}
			_at = std::min(_at, _text.size());
			Unclosed(begin, multiLine ? 3 : 1);
		}

		void Unclosed(std::size_t begin, std::size_t quotes) noexcept
		{
			if (!_scan.unclosed) {
				_scan.unclosed = UnclosedString{ begin, _text.substr(begin, quotes) };
			}
		}

		// One part of a key at _at: a bare key or a single-line string, kept in
		// `into` when there is one. False for anything else, which the library
		// refuses there.
		bool KeyPart(std::vector<std::string>* into)
		{
			if (_at >= _text.size()) {
				return false;
			}
			const std::size_t start = _at;
			const char c = _text[_at];
			if (IsBareKeyCharacter(c)) {
				while (_at < _text.size() && IsBareKeyCharacter(_text[_at])) {
					++_at;
				}
			} else if ((c == '"' || c == '\'') && !Ahead(c == '"' ? "\"\"\"" : "'''")) {
				SkipString();
			} else {
				return false;
			}
			if (into) {
				AppendKeyPart(into->emplace_back(), _text.substr(start, _at - start));
			}
			return true;
		}

		// The parts of a dotted key from _at, each one level below the one before;
		// the level of the last, or nullopt where the key is broken or too deep.
		std::optional<std::size_t> Path(std::size_t level, ScannedLine* line)
		{
			while (true) {
				SkipBlanks();
				const std::size_t start = _at;
				if (!KeyPart(line ? &line->path : nullptr) || !Counted(++level, start) || !Named(start)) {
					return std::nullopt;
				}
				if (line) {
					line->keyEnd = _at;
				}
				SkipBlanks();
				if (_at >= _text.size() || _text[_at] != '.') {
					return level;
				}
				++_at;
			}
		}

		// The line being read, when lines are kept and it stands at the top.
		ScannedLine* StartLine(ScannedLine::Kind kind)
		{
			if (!_withLines || _open > 0) {
				return nullptr;
			}
			auto& line = _scan.lines.emplace_back();
			line.kind = kind;
			line.begin = _at;
			line.list = _lists;
			return &line;
		}

		void Key(char c)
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
			auto* line = StartLine(ScannedLine::Kind::stray);
			if (line) {
				line->path = _tablePath;
				line->headerParts = _tablePath.size();
			}
			const auto level = Path(_keyLevel, line);
			if (line && line->path.size() > line->headerParts) {
				line->kind = ScannedLine::Kind::keyValue;
			}
			if (!level) {
				return;
			}
			if (_at < _text.size() && _text[_at] == '=') {
				++_at;
				_expect = Expect::value;
				_valueLevel = *level;
				if (line) {
					SkipBlanks();
					line->value = _at;
				}
			} else if (line) {
				line->instead = _at;
			}
		}

		void Header()
		{
			const std::size_t start = _at;
			const bool list = Ahead("[[");
			auto* line = StartLine(list ? ScannedLine::Kind::listHeader : ScannedLine::Kind::header);
			_at += list ? 2 : 1;
			_expect = Expect::next;
			if (_withLines) {
				_tablePath.clear();
			}
			if (list) {
				++_lists;
			}
			std::size_t level = 0;
			std::size_t table = HeaderTables::kRoot;
			while (true) {
				SkipBlanks();
				const std::size_t partStart = _at;
				if (!KeyPart(_withLines ? &_tablePath : nullptr) || !Counted(++level, partStart) || !Named(partStart)) {
					break;
				}
				if (line) {
					line->keyEnd = _at;
				}
				// Until a [[list]] header, every table is a plain one, looked up or not.
				const auto found = list || _headers.AnyList() ? _headers.Enter(table, _text.substr(partStart, _at - partStart))
				                                              : HeaderTables::Found{ HeaderTables::kRoot, false };
				table = found.table;
				SkipBlanks();
				if (_at >= _text.size() || _text[_at] != '.') {
					// The table a [[list]] header adds sits one level below the list.
					if (list) {
						_headers.AddTableTo(table);
						++level;
					}
					_tableLevel = level;
					if (Counted(_tableLevel, start) && Ahead(list ? "]]" : "]")) {
						_at += list ? 2 : 1;
					}
					break;
				}
				++_at;
				// A part on the way that names a list of tables stands for its last table.
				if (found.list && !Counted(++level, partStart)) {
					break;
				}
			}
			if (line) {
				line->path = _tablePath;
			}
		}

		void Value(char c)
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

		void Next(char c)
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

		std::string_view _text;
		std::size_t _at;
		bool _withLines;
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
		std::size_t _lists = 0;
		std::vector<std::string> _tablePath;  // the last header's parts, when lines are kept
		HeaderTables _headers;
		std::optional<std::pair<SettingsBound, std::size_t>> _passed;
		SettingsScan _scan;
	};
}

SettingsScan ScanSettings(std::string_view text, bool withLines)
{
	return Scanner(text, withLines).Run();
}

std::optional<PassedSettingsBound> FindPassedBound(std::string_view text)
{
	return ScanSettings(text, false).passed;
}
