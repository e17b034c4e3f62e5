#include "REL/ID/IDDatabase.h"

#include <filesystem>
#include <ios>
#include <system_error>

#include <fmt/format.h>
#include <windows.h>

#include "REL/ID/Messages.h"
#include "REL/ID/PageToucher.h"
#include "REL/Module.h"
#include "SFSE/Log.h"
#include "SFSE/ReportFatal.h"
#include "SFSE/TextConversion.h"

namespace REL
{
	namespace
	{
		// Serialises building and attaching among the users of one table name, so that
		// one of them decodes and the others wait for its finished table. Without the
		// mutex (it cannot be made) loading goes on unguarded: the finished mark then
		// still keeps everyone from a table that is not complete.
		class named_lock
		{
		public:
			explicit named_lock(const std::wstring& name, DWORD waitMilliseconds) :
				_mutex(::CreateMutexW(nullptr, FALSE, name.c_str()))
			{
				if (_mutex) {
					// An abandoned mutex is still ours: its owner ended, and a table it was
					// filling either went with it or lacks the finished mark.
					const DWORD waited = ::WaitForSingleObject(_mutex.get(), waitMilliseconds);
					_held = waited == WAIT_OBJECT_0 || waited == WAIT_ABANDONED;
					_timedOut = waited == WAIT_TIMEOUT;
				}
			}
			/// \brief The holder kept the lock past the wait: it may never let it go.
			[[nodiscard]] bool timed_out() const noexcept { return _timedOut; }
			named_lock(const named_lock&) = delete;
			named_lock& operator=(const named_lock&) = delete;
			~named_lock()
			{
				if (_held) {
					::ReleaseMutex(_mutex.get());
				}
			}

		private:
			SFSE::unique_handle _mutex;
			bool _held{ false };
			bool _timedOut{ false };
		};

		// A game builds the table in some milliseconds, in a second or two on a machine
		// that is paging hard. One that holds the lock far longer is frozen, or stopped
		// in a debugger, and may never let go: a game waiting on it then builds a table
		// of its own rather than wait with it for ever.
		constexpr DWORD lock_wait_milliseconds = 5000;

		// A mapping backed by the paging file with room for count entries; unnamed
		// when name is null.
		HANDLE make_mapping(std::uint32_t count, const wchar_t* name) noexcept
		{
			const std::uint64_t size = database::shared_table_size(count);
			return ::CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, static_cast<DWORD>(size >> 32),
				static_cast<DWORD>(size), name);
		}
	}

	IDDatabase& IDDatabase::get() noexcept
	{
		// Never destroyed: the table is held until the process ends, and a helper
		// the ending process cut off inside it could never be waited for.
		static IDDatabase& database = *new IDDatabase;
		return database;
	}

	std::string_view IDDatabase::platform_name(Platform platform) noexcept
	{
		return platform == Platform::steam ? "Steam" : "Microsoft Store";
	}

	void IDDatabase::initialize()
	{
		const auto version = Module::process_image().version();
		const auto fileName = addresslib_filename();
		(void)load_file(fileName, version, true);
	}

	std::wstring IDDatabase::addresslib_filename()
	{
		const auto version = Module::process_image().version();
		auto path = std::filesystem::current_path() /
		            std::filesystem::path(fmt::format("{}\\versionlib-{}", "Data\\SFSE\\Plugins", version.text("-")));

		_platform = ::GetModuleHandleW(L"steam_api64") ? Platform::steam : Platform::microsoft_store;
		if (_platform != Platform::steam) {
			path += fmt::format("-{}", static_cast<std::int32_t>(_platform));
		}
		path += ".bin";

		if (!std::filesystem::exists(path)) {
			// UTF-8 by hand: the player must see the very folder the plugin looked in.
			SFSE::ReportFatal(database::messages::file_not_found(SFSE::detail::Utf16ToUtf8(path.wstring())),
				database::advice::install_library(version, SFSE::detail::Utf16ToUtf8(path.filename().wstring())));
		}
		return path.wstring();
	}

	void IDDatabase::release() noexcept
	{
		// The helper may be in the table this database built: it leaves before the
		// view goes.
		if (_toucher) {
			_toucher->leave_range();
		}
		_header = nullptr;
		_table = {};
		_count = 0;
		_view.reset();
		_mapping.reset();
	}

	void IDDatabase::note(load_moments::moment moment) noexcept
	{
		if (_moments) {
			LARGE_INTEGER now;
			::QueryPerformanceCounter(&now);
			_moments->ticks[moment] = now.QuadPart;
		}
	}

	bool IDDatabase::load_file(std::wstring_view fileName, const Version& version, bool failOnError)
	{
		note(load_moments::begun);
		_loads.fetch_add(1, std::memory_order_relaxed);
		release();
		_toucher.reset();

		load_result result;
		try {
			result = load(fileName, version);
		} catch (...) {
			// What the caller turns into its own report (a failed allocation): the
			// helper goes first here too.
			release();
			_toucher.reset();
			throw;
		}
		if (result.what == outcome::ready) {
			// The table stays while this database holds it, and release() waits for
			// the helper before it goes: nothing to wait for now.
			_toucher->stop();
		} else {
			// Nothing of the load outlives it, helper included: the report's box may
			// stay open for minutes. The helper is out of the table before it goes.
			release();
			_toucher.reset();
		}
		return report(result, fileName, version, failOnError);
	}

	IDDatabase::load_result IDDatabase::load(std::wstring_view fileName, const Version& version)
	{
		load_result result;
		const auto ended = [&](outcome what) {
			result.what = what;
			return result;
		};
		// The name depends on the game alone, so the table is looked for before the
		// file is opened: a game that finds it attaches and starts no thread; one that
		// does not starts the helper now, which then runs by the time the table is made.
		const auto mappingName = SFSE::detail::Utf8ToUtf16(database::messages::mapping_name(version, static_cast<std::int32_t>(_platform)));
		SFSE::unique_handle found;
		if (!mappingName.empty()) {
			found.reset(::OpenFileMappingW(FILE_MAP_READ | FILE_MAP_WRITE, FALSE, mappingName.c_str()));
		}
		_toucher.emplace(!found && std::min(_helperLimit, page_toucher::helpers_for(page_toucher::process_processors())) != 0);
		_helpers = _toucher->started() ? 1 : 0;
		note(load_moments::helper_started);

		try {
			database::istream_t input(fileName, std::ios_base::in | std::ios_base::binary);
			if (const auto& place = input.open_failure()) {
				result.openFailure = *place;
				return ended(outcome::open_failed);
			}
			const database::reader fileStart = input.input();
			switch (result.header.read(input.input())) {
			case database::error::none:
				break;
			case database::error::unsupported_format:
				return ended(outcome::unsupported_format);
			default:
				return ended(outcome::cannot_read);
			}
			if (result.header.version != version) {
				return ended(outcome::version_mismatch);
			}
			// A file without entries can only be a damaged one: no game has an empty library.
			if (result.header.address_count == 0) {
				return ended(outcome::cannot_read);
			}
			if (mappingName.empty()) {
				return ended(outcome::map_name_failed);
			}
			note(load_moments::file_read);

			// The lock is let go before the report: a report waits for the player to
			// close its box, and another game starting meanwhile must not wait with it.
			const std::uint32_t unpacksBefore = _unpacks.load(std::memory_order_relaxed);
			bool waitedTooLong = false;
			{
				const named_lock guard(mappingName + L"-lock", lock_wait_milliseconds);
				note(load_moments::locked);
				waitedTooLong = guard.timed_out();
				result.what = attach_or_build(mappingName, std::move(found), input, result.header,
					database::source_of(result.header, fileStart.rest().first(input.input().position())), !waitedTooLong);
			}
			if (waitedTooLong) {
				using database::messages::table_outcome;
				result.lockWaitEnded = result.what != outcome::ready                         ? table_outcome::none :
				                       _unpacks.load(std::memory_order_relaxed) != unpacksBefore ? table_outcome::built :
				                                                                                   table_outcome::attached;
			}
			return result;
		} catch (const std::system_error&) {
			return ended(outcome::cannot_read);
		}
	}

	bool IDDatabase::report(const load_result& result, std::wstring_view fileName, const Version& version, bool failOnError) const
	{
		if (result.lockWaitEnded) {
			SFSE::log::warn("{}", database::messages::lock_wait_ended(lock_wait_milliseconds / 1000, *result.lockWaitEnded));
		}
		namespace messages = database::messages;
		namespace advice = database::advice;
		// The advice names the file as the player finds it in the folder.
		const auto shortName = [&] { return SFSE::detail::Utf16ToUtf8(std::filesystem::path(fileName).filename().wstring()); };
		// Each failure's text, what to do about it, whether it ends the process
		// whatever the flag says, and the place the box names. Named: the debug
		// information would name an unnamed type by the build folder's path.
		struct report_text
		{
			std::string message;
			std::string advice;
			bool fatal{ false };
			std::source_location place;
		} said;
		switch (result.what) {
		case outcome::ready:
			return true;
		case outcome::open_failed:
			said = { std::string(messages::open_failed), std::string(advice::unreadable_file), true, result.openFailure };
			break;
		case outcome::unsupported_format:
			said = { messages::unsupported_format(result.header.format), std::string(advice::other_kind), true, std::source_location::current() };
			break;
		case outcome::version_mismatch:
			said = { messages::version_mismatch(result.header.version), advice::replace_library(result.header.version, version, shortName()), false,
				std::source_location::current() };
			break;
		case outcome::cannot_read: {
			auto name = SFSE::detail::Utf16ToUtf8(fileName);
			if (name.empty()) {
				name = "<unknown filename>";
			}
			said = { messages::locate_failed(name, version, platform_name(_platform)), advice::damaged_library(version, shortName()), false,
				std::source_location::current() };
			break;
		}
		case outcome::map_name_failed:
			said = { std::string(messages::map_name_failed), std::string(advice::shared_memory), true, std::source_location::current() };
			break;
		case outcome::no_mapping:
			said = { std::string(messages::mapping_failed), std::string(advice::shared_memory), false, std::source_location::current() };
			break;
		case outcome::zero_pointer_size:
			said = { std::string(messages::zero_pointer_size), std::string(advice::reinstall_library), false, std::source_location::current() };
			break;
		case outcome::id_too_large:
			said = { messages::id_too_large(_refused, _refusedEntry), std::string(advice::other_kind), false, std::source_location::current() };
			break;
		case outcome::offset_too_large:
			said = { messages::offset_too_large(_refused, _refusedEntry), std::string(advice::other_kind), false, std::source_location::current() };
			break;
		case outcome::unhandled_type:
			said = { std::string(messages::unhandled_type), std::string(advice::reinstall_library), false, std::source_location::current() };
			break;
		}
		if (said.fatal) {
			SFSE::ReportFatal(said.message, said.advice, said.place);
		}
		SFSE::ReportError(said.message, said.advice, failOnError, said.place);
		return false;
	}

	IDDatabase::outcome IDDatabase::attach_or_build(const std::wstring& mappingName, SFSE::unique_handle found, database::istream_t& input,
		const database::header_t& header, const database::table_source& source, bool mayCreateNamed)
	{
		// Every entry takes at least its type byte: a count the file cannot hold is
		// refused before a table of that size is reserved.
		const bool mayFit = database::entries_may_fit(header, input.input().remaining());

		// The table under the name, when it is finished and was built from a file like
		// this one.
		const auto attached = [&] {
			if (_mapping && map_table(header.address_count) &&
				_header->state.load(std::memory_order_acquire) == database::finished_mark && _header->source == source) {
				// A header that claims more slots than the table has room for is no
				// table of this build's.
				_table = database::view_of(*_header, _count);
				if (!_table.empty()) {
					note(load_moments::table_mapped);
					return true;
				}
			}
			return false;
		};

		release();
		// Looked for again only where another table may have come since it was looked
		// for before the lock: after a long wait, where this file could not fill a
		// table of its own, or where the one found then is not usable (its creator may
		// have given up since, and held by this game alone it would keep the name
		// taken). Otherwise the creation finds one another game has made meanwhile.
		bool lookAgain = !mayFit || !mayCreateNamed;
		if (found) {
			_mapping = std::move(found);
			if (attached()) {
				return outcome::ready;
			}
			release();
			lookAgain = true;
		}
		if (lookAgain) {
			_mapping.reset(::OpenFileMappingW(FILE_MAP_READ | FILE_MAP_WRITE, FALSE, mappingName.c_str()));
		}
		bool created = false;
		if (!_mapping) {
			if (!mayFit) {
				return outcome::cannot_read;
			}
			_mapping.reset(make_mapping(header.address_count, mayCreateNamed ? mappingName.c_str() : nullptr));
			// Without the lock another user may have made it in between: that table is
			// its creator's to fill.
			created = _mapping && ::GetLastError() != ERROR_ALREADY_EXISTS;
		}

		if (!created) {
			if (attached()) {
				return outcome::ready;
			}
			// Nothing under the name is ours to use: the name is held by something this
			// process may not open or map (another user's table, an object of another
			// kind), or the table is unfinished (its creator was killed while a process
			// still holds it, or a user without the lock builds it), or it was built from
			// another file (the address library changed while a game held the table). Such
			// a table is never written to but by its creator, so this process builds its
			// own, unnamed.
			release();
			if (!mayFit) {
				return outcome::cannot_read;
			}
			_mapping.reset(make_mapping(header.address_count, nullptr));
		}
		if (!_mapping || !map_table(header.address_count)) {
			release();
			return outcome::no_mapping;
		}
		note(load_moments::table_mapped);

		_header->source = source;
		// A table that is not finished must not outlive the lock: the next user that
		// gets the lock would otherwise find it under the name.
		const outcome decoded = unpack_file(input, header);
		if (decoded != outcome::ready) {
			release();
		}
		return decoded;
	}

	bool IDDatabase::map_table(std::uint32_t count) noexcept
	{
		_view.reset(::MapViewOfFile(_mapping.get(), FILE_MAP_READ | FILE_MAP_WRITE, 0, 0,
			static_cast<SIZE_T>(database::shared_table_size(count))));
		if (!_view) {
			return false;
		}
		_header = static_cast<database::table_header*>(_view.get());
		_count = count;
		return true;
	}

	IDDatabase::outcome IDDatabase::unpack_file(database::istream_t& input, const database::header_t& header) noexcept
	{
		_unpacks.fetch_add(1, std::memory_order_relaxed);
		const std::span<std::uint8_t> body{ reinterpret_cast<std::uint8_t*>(_header + 1), static_cast<std::size_t>(database::table_body_size(_count)) };
		// The view is fresh: the helper takes its page faults just ahead of the
		// decoder, and is out of it before release() unmaps it.
		_toucher->touch(body.data(), body.size());
		database::table_view built;
		const database::unpack_result decoded = database::build_table(input.input(), header, body, built, _toucher->progress());
		note(load_moments::decoded);
		// Every page the helper touches from here on is one the table may not use.
		_toucher->stop();
		note(load_moments::helper_stopped);

		switch (decoded.code) {
		case database::error::none:
			break;
		case database::error::truncated:
			return outcome::cannot_read;
		case database::error::zero_pointer_size:
			return outcome::zero_pointer_size;
		case database::error::id_too_large:
			_refused = decoded.refused;
			_refusedEntry = decoded.decoded;
			return outcome::id_too_large;
		case database::error::offset_too_large:
			_refused = decoded.refused;
			_refusedEntry = decoded.decoded;
			return outcome::offset_too_large;
		case database::error::unhandled_type:
		default:
			return outcome::unhandled_type;
		}

		_header->index_slots = static_cast<std::uint32_t>(built.index.size());
		_table = built;
		// Release: whoever reads the mark sees every entry written and sorted.
		_header->state.store(database::finished_mark, std::memory_order_release);
		return outcome::ready;
	}

	std::uint64_t IDDatabase::id2offset(std::uint64_t id) const
	{
		if (std::uint64_t offset = 0; _table.find(id, offset)) {
			return offset;
		}
		SFSE::ReportFatal(database::messages::id_not_found(id), database::advice::reinstall_library);
	}
}
