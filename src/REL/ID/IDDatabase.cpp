#include "REL/ID/IDDatabase.h"

#include <filesystem>
#include <ios>
#include <system_error>

#include <fmt/format.h>
#include <windows.h>

#include "REL/ID/Messages.h"
#include "REL/ID/PageToucher.h"
#include "REL/Module.h"
#include "SFSE/ReportFatal.h"
#include "SFSE/TextConversion.h"

namespace REL
{
	namespace
	{
		// Serialises building and attaching among the users of one table name, so that
		// nobody maps a table its creator is still filling or sorting. Without the
		// mutex (it cannot be made) loading goes on unguarded, as it would without it.
		class named_lock
		{
		public:
			explicit named_lock(const std::wstring& name) :
				_mutex(::CreateMutexW(nullptr, FALSE, name.c_str()))
			{
				if (_mutex) {
					// An abandoned mutex is still ours: its owner ended, and a table it was
					// filling went with it unless someone else held the mapping.
					const DWORD waited = ::WaitForSingleObject(_mutex.get(), INFINITE);
					_held = waited == WAIT_OBJECT_0 || waited == WAIT_ABANDONED;
				}
			}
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
		};
	}

	IDDatabase& IDDatabase::get() noexcept
	{
		static IDDatabase database;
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

		_platform = Platform::unknown;
		_platform = ::GetModuleHandleW(L"steam_api64") ? Platform::steam : Platform::microsoft_store;
		if (_platform != Platform::steam) {
			path += fmt::format("-{}", static_cast<std::int32_t>(_platform));
		}
		path += ".bin";

		if (!std::filesystem::exists(path)) {
			// UTF-8 by hand: the player must see the very folder the plugin looked in.
			SFSE::ReportFatal(database::messages::file_not_found(SFSE::detail::Utf16ToUtf8(path.wstring())));
		}
		return path.wstring();
	}

	void IDDatabase::release() noexcept
	{
		_table = nullptr;
		_count = 0;
		_view.reset();
		_mapping.reset();
	}

	bool IDDatabase::load_file(std::wstring_view fileName, const Version& version, bool failOnError)
	{
		const auto cannotRead = [&]() {
			release();
			auto name = SFSE::detail::Utf16ToUtf8(fileName);
			if (name.empty()) {
				name = "<unknown filename>";
			}
			SFSE::ReportError(database::messages::locate_failed(name, version, platform_name(_platform)), failOnError);
			return false;
		};

		_loads.fetch_add(1, std::memory_order_relaxed);
		try {
			database::istream_t input(fileName, std::ios_base::in | std::ios_base::binary);

			database::header_t header;
			switch (header.read(input.input())) {
			case database::error::none:
				break;
			case database::error::unsupported_format:
				SFSE::ReportFatal(database::messages::unsupported_format(header.format));
			default:
				return cannotRead();
			}

			if (header.version != version) {
				SFSE::ReportError(database::messages::version_mismatch(header.version), failOnError);
				return false;
			}

			const auto mappingName = SFSE::detail::Utf8ToUtf16(database::messages::mapping_name(version, static_cast<std::int32_t>(_platform)));
			if (mappingName.empty()) {
				SFSE::ReportFatal(database::messages::map_name_failed);
			}

			const std::uint64_t size = static_cast<std::uint64_t>(header.address_count) * sizeof(Entry);
			const auto sizeHigh = static_cast<DWORD>(size >> 32);
			const auto sizeLow = static_cast<DWORD>(size);

			const named_lock guard(mappingName + L"-lock");

			release();
			_mapping.reset(::OpenFileMappingW(FILE_MAP_READ | FILE_MAP_WRITE, FALSE, mappingName.c_str()));
			if (_mapping) {
				_view.reset(::MapViewOfFile(_mapping.get(), FILE_MAP_READ | FILE_MAP_WRITE, 0, 0, static_cast<SIZE_T>(size)));
				if (_view) {
					_table = static_cast<Entry*>(_view.get());
					_count = header.address_count;
					return true;
				}
			}

			release();
			// Every entry takes at least its type byte: a count the file cannot hold is
			// refused here, before a table of that size is reserved.
			if (!database::entries_may_fit(header, input.input().remaining())) {
				return cannotRead();
			}
			_mapping.reset(::OpenFileMappingW(FILE_MAP_READ | FILE_MAP_WRITE, FALSE, mappingName.c_str()));
			if (!_mapping) {
				_mapping.reset(::CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, sizeHigh, sizeLow, mappingName.c_str()));
			}
			if (_mapping) {
				_view.reset(::MapViewOfFile(_mapping.get(), FILE_MAP_READ | FILE_MAP_WRITE, 0, 0, static_cast<SIZE_T>(size)));
			}
			if (!_mapping || !_view) {
				release();
				SFSE::ReportError(database::messages::mapping_failed, failOnError);
				return false;
			}

			_table = static_cast<Entry*>(_view.get());
			_count = header.address_count;
			return unpack_file(input, header, failOnError);
		} catch (const std::system_error&) {
			return cannotRead();
		}
	}

	bool IDDatabase::unpack_file(database::istream_t& input, const database::header_t& header, bool failOnError)
	{
		_unpacks.fetch_add(1, std::memory_order_relaxed);
		const std::span<Entry> table{ _table, _count };
		// The view is fresh: a helper takes its page faults from the far end while the
		// decoder fills it from the start, and it has ended before the table is sorted,
		// released or handed out.
		database::unpack_result decoded;
		{
			const page_toucher toucher(table.data(), table.size_bytes());
			decoded = database::unpack(input.input(), header, table.first(std::min<std::size_t>(table.size(), header.address_count)));
		}

		switch (decoded.code) {
		case database::error::none:
			break;
		case database::error::truncated:
			// The file ended inside the entries: the caller reports it with the file's name.
			throw std::ios_base::failure("address library ends inside its entries", std::io_errc::stream);
		case database::error::zero_pointer_size:
			release();
			SFSE::ReportError(database::messages::zero_pointer_size, failOnError);
			return false;
		default:
			release();
			SFSE::ReportError(database::messages::unhandled_type, failOnError);
			return false;
		}

		(void)database::make_sorted(table, decoded);
		return true;
	}

	std::uint64_t IDDatabase::id2offset(std::uint64_t id) const
	{
		if (const auto* entry = database::find(table(), id)) {
			return entry->offset;
		}
		SFSE::ReportFatal(database::messages::id_not_found(id));
	}
}
