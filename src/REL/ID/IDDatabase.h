#pragma once

#include <atomic>
#include <cstdint>
#include <optional>
#include <source_location>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "REL/ID/Format.h"
#include "REL/ID/Messages.h"
#include "REL/ID/PageToucher.h"
#include "REL/ID/SharedTable.h"
#include "REL/ID/Stream.h"
#include "REL/Version.h"
#include "SFSE/WindowsHandles.h"

namespace REL
{
	/// The address library: identifiers to offsets from the game's image base, held in
	/// the shared offset table, a named mapping that every user of the same game
	/// version and platform in the logon session shares.
	class IDDatabase
	{
	public:
		using Entry = database::Entry;

		enum class Platform : std::int32_t
		{
			unknown = -1,
			steam = 0,
			microsoft_store = 1,
		};

		/// An empty database. The plugin uses the one process-wide instance; tools
		/// and tests may make their own.
		IDDatabase() noexcept = default;
		IDDatabase(const IDDatabase&) = delete;
		IDDatabase& operator=(const IDDatabase&) = delete;
		/// Waits for a helper still in its table before the table goes.
		~IDDatabase() { release(); }

		/// \brief The process-wide database.
		[[nodiscard]] static IDDatabase& get() noexcept;

		/// \brief Finds and loads the address library of the running game; every failure ends the process.
		void initialize();

		/// \brief The full path of the address library file for the running game; sets
		/// the platform. A missing file is fatal.
		[[nodiscard]] std::wstring addresslib_filename();

		/// \brief Attaches to or builds the shared offset table from the file.
		/// \return true when the table is ready. With failOnError set, every failure ends the process.
		bool load_file(std::wstring_view fileName, const Version& version, bool failOnError);

		/// \brief The offset of an identifier; an identifier the table lacks is fatal.
		[[nodiscard]] std::uint64_t id2offset(std::uint64_t id) const;

		/// \brief The table as lookups read it; empty until a load succeeds.
		[[nodiscard]] database::table_view table() const noexcept { return _table; }
		/// \brief Every entry of the table, ascending by id: for tools and tests.
		[[nodiscard]] std::vector<Entry> entries() const { return _table.entries(); }
		/// \brief Where the table lies in this process: two users of one shared table
		/// see it at two addresses.
		[[nodiscard]] const void* table_address() const noexcept { return _header; }
		/// \brief Bytes of the shared offset table this database uses; 0 without one.
		[[nodiscard]] std::uint64_t table_bytes() const noexcept { return _header ? database::shared_table_size(_count) : 0; }
		/// \brief At most this many page-touching threads for its loads, fewer than
		/// the processors would have: for measurements.
		void set_helper_limit(unsigned limit) noexcept { _helperLimit = limit; }
		/// \brief Page-touching threads the last load of this database started.
		[[nodiscard]] unsigned helpers_started() const noexcept { return _helpers; }

		/// The moments a load passes, as QueryPerformanceCounter gives them: for the
		/// measurements of where a first start's time goes. A moment the load does
		/// not reach stays 0.
		struct load_moments
		{
			enum moment : unsigned
			{
				begun,
				helper_started,  ///< the table looked for and, when none is there, the helper started
				file_read,       ///< the file open, mapped and its header read
				locked,          ///< the table's lock made and held
				table_mapped,    ///< the table found, or made and mapped
				decoded,
				helper_stopped,  ///< the helper told to stop, which does not wait for it
				count
			};
			std::int64_t ticks[count]{};
		};
		/// \brief Each later load of this database notes its moments there; null: none.
		void time_loads(load_moments* moments) noexcept { _moments = moments; }
		[[nodiscard]] Platform platform() const noexcept { return _platform; }
		void set_platform(Platform platform) noexcept { _platform = platform; }

		/// \brief How often this database opened a file to load it.
		[[nodiscard]] std::uint32_t load_count() const noexcept { return _loads.load(std::memory_order_relaxed); }
		/// \brief How often it decoded a file's entries rather than attached to a finished table.
		[[nodiscard]] std::uint32_t unpack_count() const noexcept { return _unpacks.load(std::memory_order_relaxed); }

		/// \brief "Steam" for Steam, "Microsoft Store" for anything else.
		[[nodiscard]] static std::string_view platform_name(Platform platform) noexcept;

	private:
		/// What a load came to: a ready table, or the one failure its report names.
		enum class outcome
		{
			ready,
			open_failed,
			unsupported_format,
			version_mismatch,
			cannot_read,        ///< the file ends inside its header or entries, or holds none
			map_name_failed,
			no_mapping,         ///< no table of that size can be had
			unhandled_type,
			zero_pointer_size,
			id_too_large,       ///< an id the table cannot hold: _refused has it
			offset_too_large,   ///< an offset the table cannot hold: _refused has it
		};
		/// An outcome and what its report shows besides.
		struct load_result
		{
			outcome what{ outcome::ready };
			database::header_t header;         ///< as far as the file gave it
			std::source_location openFailure;  ///< with open_failed: the place the stream found it
			/// Set when another game held the table's lock past the wait: what this one did then.
			std::optional<database::messages::table_outcome> lockWaitEnded;
		};

		/// Decides what a load comes to and lets go of the table's lock; the table and
		/// the helper stay as they are then, for load_file() to settle before the report.
		[[nodiscard]] load_result load(std::wstring_view fileName, const Version& version);
		/// Logs and reports the outcome: true for a ready table. A fatal failure ends
		/// the process, any other with failOnError set.
		bool report(const load_result& result, std::wstring_view fileName, const Version& version, bool failOnError) const;
		/// Lets go of the table, once a helper in it has left.
		void release() noexcept;
		/// Attaches to the table under the name when it is finished and was built from
		/// a file like this one (source); otherwise builds one, under the name when the
		/// name is free, else unnamed.
		/// Without mayCreateNamed (another process has held the lock too long) it never
		/// makes a table under the name.
		/// found is the mapping under the name, when one was there before the lock.
		[[nodiscard]] outcome attach_or_build(const std::wstring& mappingName, SFSE::unique_handle found, database::istream_t& input,
			const database::header_t& header, const database::table_source& source, bool mayCreateNamed);
		[[nodiscard]] bool map_table(std::uint32_t count) noexcept;
		/// Decodes the entries that follow the header into the table this database
		/// has just made, sorts it and marks it finished. Only for a table of its own:
		/// a table under the name that someone else made is theirs to fill. The helper
		/// touches its pages meanwhile, and is told to stop once the decode is done.
		[[nodiscard]] outcome unpack_file(database::istream_t& input, const database::header_t& header) noexcept;
		void note(load_moments::moment moment) noexcept;

		SFSE::unique_handle _mapping;
		SFSE::unique_view _view;
		/// The helper of the last load, if it started one; kept with the table, which
		/// the helper may still be in.
		std::optional<page_toucher> _toucher;
		database::table_header* _header{ nullptr };
		database::table_view _table;
		std::uint32_t _count{ 0 };
		/// The value and entry (from 0) of an id or offset the table cannot hold.
		std::uint64_t _refused{ 0 };
		std::size_t _refusedEntry{ 0 };
		unsigned _helpers{ 0 };
		unsigned _helperLimit{ ~0u };
		load_moments* _moments{ nullptr };
		Platform _platform{ Platform::unknown };
		std::atomic<std::uint32_t> _loads{ 0 };
		std::atomic<std::uint32_t> _unpacks{ 0 };
	};
}
