#include "REL/ID/Format.h"

#include <algorithm>
#include <array>
#include <bit>

#include <emmintrin.h>

namespace REL::database
{
	error header_t::read(reader& input) noexcept
	{
		if (!input.read32(format)) {
			return error::truncated;
		}
		if (format != supported_format) {
			return error::unsupported_format;
		}
		for (std::size_t part = 0; part < 4; ++part) {
			std::uint32_t value = 0;
			if (!input.read32(value)) {
				return error::truncated;
			}
			version[part] = static_cast<Version::value_type>(value);
		}
		if (!input.read32(stored_name_length)) {
			return error::truncated;
		}
		// The name is never used, so a long one is cut, but every byte of it is
		// consumed: the pointer size follows the whole name.
		if (!input.take(stored_name_length, name, max_name_length)) {
			return error::truncated;
		}
		name_length = std::min<std::uint32_t>(stored_name_length, max_name_length);
		name[name_length] = '\0';
		if (!input.read32(pointer_size) || !input.read32(address_count)) {
			return error::truncated;
		}
		return error::none;
	}

	namespace
	{
		// Every code as arithmetic on the previous value, so that no code needs a
		// branch of its own: value = (previous & keep) + (+/-)operand + plus.
		struct Code
		{
			std::uint32_t length;
			std::uint64_t mask;
			std::uint64_t keep;
			std::uint64_t negate;
			std::uint64_t plus;
		};

		constexpr std::uint64_t all = ~std::uint64_t{ 0 };

		constexpr Code codes[8] = {
			{ 8, all, 0, 0, 0 },                 // the operand
			{ 0, 0, all, 0, 1 },                 // previous + 1
			{ 1, 0xFF, all, 0, 0 },              // previous + operand
			{ 1, 0xFF, all, all, 0 },            // previous - operand
			{ 2, 0xFFFF, all, 0, 0 },            // previous + operand
			{ 2, 0xFFFF, all, all, 0 },          // previous - operand
			{ 2, 0xFFFF, 0, 0, 0 },              // the operand
			{ 4, 0xFFFF'FFFF, 0, 0, 0 },         // the operand
		};

		[[nodiscard]] constexpr std::uint64_t apply(const Code& code, std::uint64_t previous, std::uint64_t operand) noexcept
		{
			return (previous & code.keep) + ((operand ^ code.negate) - code.negate) + code.plus;
		}

		// The longest entry: type byte and two 8-byte operands. While this much is
		// left, operands are loaded whole and masked, without bounds checks.
		constexpr std::size_t longest_entry = 17;

		[[nodiscard]] inline std::uint64_t load64(const std::uint8_t* at) noexcept
		{
			std::uint64_t value;
			std::memcpy(&value, at, sizeof(value));
			if constexpr (std::endian::native == std::endian::big) {
				value = __builtin_bswap64(value);
			}
			return value;
		}

		struct state
		{
			std::uint64_t id{ 0 };
			std::uint64_t offset{ 0 };
		};

		// One entry with every read bounds-checked, in the order the format gives:
		// type, identifier operand, then the offset operand.
		[[nodiscard]] error step_checked(reader& input, state& previous, std::uint64_t pointerSize) noexcept
		{
			std::uint64_t type = 0;
			if (!input.read(type, 1)) {
				return error::truncated;
			}
			if ((type & 0x0F) >= 8) {
				return error::unhandled_type;
			}
			const Code& idCode = codes[type & 0x07];
			std::uint64_t operand = 0;
			if (!input.read(operand, idCode.length)) {
				return error::truncated;
			}
			const std::uint64_t id = apply(idCode, previous.id, operand);

			const bool scaled = (type & 0x80) != 0;
			if (scaled && pointerSize == 0) {
				return error::zero_pointer_size;
			}
			const Code& offsetCode = codes[(type >> 4) & 0x07];
			if (!input.read(operand, offsetCode.length)) {
				return error::truncated;
			}
			const std::uint64_t value = apply(offsetCode, scaled ? previous.offset / pointerSize : previous.offset, operand);
			previous.offset = scaled ? value * pointerSize : value;
			previous.id = id;
			return error::none;
		}

		// The bulk of the entries goes through a loop whose speed is set by the
		// walk from one type byte to the next, which no entry can start before,
		// and by the loads per entry. So the next type byte is cut out of the
		// 8 bytes already loaded from the current one, and it comes out as the
		// type times 16: the byte offset of its row in every per-type table below,
		// each row 16 bytes, with no instruction spent making an index of it.
		constexpr std::uint64_t type_rows = 0xFF0;

		// The next type byte is byte `length` of those 8; no entry is 8 bytes
		// long, so the walk takes every entry of up to 7.
		constexpr std::size_t walk_reach = 7;

		/// How a type byte moves the walk on, in one word so that one load serves
		/// the walk.
		struct alignas(16) Walk
		{
			std::uint32_t word;

			/// The shift that brings the next type byte, times 16, into type_rows.
			/// Lowest, because a shift by a register takes its count from there.
			[[nodiscard]] unsigned next_shift() const noexcept { return word & 0xFF; }
			[[nodiscard]] unsigned length() const noexcept { return (word >> 8) & 0xFF; }
			/// Where the offset operand starts, from the type byte.
			[[nodiscard]] unsigned offset_at() const noexcept { return (word >> 16) & 0xFF; }
			/// The entry needs the general code: an unhandled type, an entry
			/// longer than the walk takes, or a scaled one when the pointer size
			/// is not a power of two (0 included).
			[[nodiscard]] bool slow() const noexcept { return (word & 0x8000'0000) != 0; }
		};

		[[nodiscard]] constexpr Walk walk_of(std::size_t type, bool powerOfTwo) noexcept
		{
			const std::uint32_t idLength = codes[type & 0x07].length;
			const std::uint32_t length = 1 + idLength + codes[(type >> 4) & 0x07].length;
			const bool slow = (type & 0x08) != 0 || length > walk_reach || ((type & 0x80) != 0 && !powerOfTwo);
			const std::uint32_t nextShift = length <= walk_reach ? 8 * length - 4 : 0;
			return { nextShift | length << 8 | (1 + idLength) << 16 | std::uint32_t{ slow } << 31 };
		}

		// Static rather than built per call on the stack: there the load on the
		// walk would carry a displacement, which makes it a cycle slower.
		template <bool PowerOfTwo>
		constexpr auto walks = [] {
			std::array<Walk, 256> rows{};
			for (std::size_t type = 0; type < rows.size(); ++type) {
				rows[type] = walk_of(type, PowerOfTwo);
			}
			return rows;
		}();

		// Both values of an entry at once, the identifier in the low lane and the
		// offset in the high one: (previous & keep) + ((operand & mask) * factor
		// ^ flip) + plus, where (x ^ all) + 1 is -x. For a pointer size of 2^s a
		// scaled offset ((previous >> s) +/- operand + plus) << s is, wrapping,
		// (previous & ~(2^s - 1)) +/- operand * 2^s + (plus << s), so neither a
		// shift nor a division lies on the chain from one offset to the next.
		// The multiplication takes the low 32 bits of each lane: only code 0 has
		// a longer operand, and its entries are too long for the walk.
		struct Recipes
		{
			__m128i mask[256];
			__m128i factor[256];
			__m128i flip[256];
			__m128i plus[256];
			__m128i keep[256];
		};

		[[nodiscard]] __m128i lanes(std::uint64_t id, std::uint64_t offset) noexcept
		{
			return _mm_set_epi64x(static_cast<long long>(offset), static_cast<long long>(id));
		}

		[[nodiscard]] std::uint64_t low_lane(__m128i value) noexcept
		{
			return static_cast<std::uint64_t>(_mm_cvtsi128_si64(value));
		}

		[[nodiscard]] std::uint64_t high_lane(__m128i value) noexcept
		{
			return low_lane(_mm_unpackhi_epi64(value, value));
		}

		// Only a power of two is ever used here: other pointer sizes make every
		// scaled type slow.
		void make_recipes(Recipes& recipes, std::uint64_t pointerSize) noexcept
		{
			const unsigned shift = std::has_single_bit(pointerSize) ? static_cast<unsigned>(std::countr_zero(pointerSize)) : 0;
			for (std::size_t type = 0; type < 256; ++type) {
				const Code& idCode = codes[type & 0x07];
				const Code& offsetCode = codes[(type >> 4) & 0x07];
				const unsigned scale = (type & 0x80) != 0 ? shift : 0;
				recipes.mask[type] = lanes(idCode.mask, offsetCode.mask);
				recipes.factor[type] = lanes(1, std::uint64_t{ 1 } << scale);
				recipes.flip[type] = lanes(idCode.negate, offsetCode.negate);
				recipes.plus[type] = lanes(idCode.plus - idCode.negate, (offsetCode.plus << scale) - offsetCode.negate);
				recipes.keep[type] = lanes(idCode.keep, offsetCode.keep & (all << scale));
			}
		}

		template <class Row>
		[[nodiscard]] const Row& row(const Row* rows, std::uint64_t typeRow) noexcept
		{
			static_assert(sizeof(Row) == 16);
			return *reinterpret_cast<const Row*>(reinterpret_cast<const std::uint8_t*>(rows) + typeRow);
		}

		[[nodiscard]] __m128i load_operands(const std::uint8_t* id, const std::uint8_t* offset) noexcept
		{
			const __m128i low = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(id));
			return _mm_castpd_si128(_mm_loadh_pd(_mm_castsi128_pd(low), reinterpret_cast<const double*>(offset)));
		}
	}

	namespace
	{
		// Where the decoder puts each entry. put() returns false to stop at an entry
		// the table cannot hold, having said why in code and refused.
		struct entry_sink
		{
			Entry* table;
			error code{ error::none };
			std::uint64_t refused{ 0 };

			bool put(std::size_t index, __m128i value, std::uint64_t) noexcept
			{
				_mm_storeu_si128(reinterpret_cast<__m128i*>(table + index), value);
				return true;
			}
			void reached(std::size_t) noexcept {}
			[[nodiscard]] bool sorted(std::size_t count) const noexcept
			{
				return std::is_sorted(table, table + count, [](const Entry& l, const Entry& r) noexcept { return l.id < r.id; });
			}
		};

		// Tells the page toucher how far the writes have come, after each run of
		// entries rather than each entry: the word is read on other processors.
		inline void publish(std::atomic<std::size_t>* progress, std::size_t bytes) noexcept
		{
			if (progress) {
				progress->store(bytes, std::memory_order_relaxed);
			}
		}

		struct index_sink
		{
			std::uint32_t* slots;
			std::size_t capacity;
			std::atomic<std::size_t>* progress;
			error code{ error::none };
			std::uint64_t refused{ 0 };
			std::uint64_t largest{ 0 };
			std::uint64_t latest{ 0 };

			bool put(std::size_t, __m128i value, std::uint64_t id) noexcept
			{
				const std::uint64_t offset = high_lane(value);
				if (id >= capacity || offset > max_table_offset) [[unlikely]] {
					code = offset > max_table_offset ? error::offset_too_large : error::id_too_large;
					refused = offset > max_table_offset ? offset : id;
					return false;
				}
				latest = id;
				// A repeated id keeps its first offset in the file, as the sorted pairs
				// do. Only an id at or below the largest so far can find its slot taken,
				// so a file whose ids rise never reads a slot.
				if (id <= largest && slots[id] != 0) [[unlikely]] {
					return true;
				}
				slots[id] = static_cast<std::uint32_t>(offset + 1);
				largest = std::max(largest, id);
				return true;
			}
			void reached(std::size_t) noexcept { publish(progress, static_cast<std::size_t>(latest) * sizeof(std::uint32_t)); }
			[[nodiscard]] bool sorted(std::size_t) const noexcept { return true; }
		};

		struct pair_sink
		{
			Pair* table;
			std::atomic<std::size_t>* progress;
			error code{ error::none };
			std::uint64_t refused{ 0 };

			bool put(std::size_t index, __m128i value, std::uint64_t id) noexcept
			{
				const std::uint64_t offset = high_lane(value);
				if (id > max_table_id || offset > max_table_offset) [[unlikely]] {
					code = id > max_table_id ? error::id_too_large : error::offset_too_large;
					refused = id > max_table_id ? id : offset;
					return false;
				}
				table[index] = { static_cast<std::uint32_t>(id), static_cast<std::uint32_t>(offset) };
				return true;
			}
			void reached(std::size_t index) noexcept { publish(progress, index * sizeof(Pair)); }
			[[nodiscard]] bool sorted(std::size_t count) const noexcept
			{
				return std::is_sorted(table, table + count, [](const Pair& l, const Pair& r) noexcept { return l.id < r.id; });
			}
		};

		// Entries between two reports of progress: often enough for the toucher to
		// keep ahead, rare enough to cost nothing.
		constexpr std::size_t progress_run = 4096;

		template <class Sink>
		unpack_result decode(reader& input, const header_t& header, std::size_t count, Sink& sink) noexcept
		{
			unpack_result result;
			state previous;
			const std::uint64_t pointerSize = header.pointer_size;
			// Entries whose id does not rise above the one before: one compare each.
			// Real files have none; only a file with some is read again for descents.
			std::size_t notRises = 0;
			const auto refuse = [&](std::size_t at) {
				result.code = sink.code;
				result.refused = sink.refused;
				result.decoded = at;
				return result;
			};

			std::size_t index = 0;
			// The first entry has nothing to be sorted against.
			if (count != 0) {
				if (const auto code = step_checked(input, previous, pointerSize); code != error::none) {
					result.code = code;
					return result;
				}
				if (!sink.put(0, lanes(previous.id, previous.offset), previous.id)) {
					return refuse(0);
				}
				index = 1;
			}

			if (index < count && input.remaining() >= longest_entry) {
				Recipes recipes;
				make_recipes(recipes, pointerSize);
				const Walk* const walkRows = std::has_single_bit(pointerSize) ? walks<true>.data() : walks<false>.data();

				const auto whole = input.rest();
				const std::uint8_t* at = whole.data();
				const std::uint8_t* const end = at + whole.size();
				std::size_t slot = index;
				std::uint64_t id = previous.id;
				__m128i value = lanes(previous.id, previous.offset);
				std::uint64_t typeRow = std::uint64_t{ at[0] } << 4;
				bool refused = false;

				// No entry is longer than longest_entry, so a run of (bytes left) /
				// longest_entry entries starts each one with at least that much left:
				// the inner loop checks one bound instead of two.
				while (slot != count && static_cast<std::size_t>(end - at) >= longest_entry) {
					const std::size_t run = std::min(static_cast<std::size_t>(end - at) / longest_entry, progress_run);
					const std::size_t stop = slot + std::min<std::size_t>(run, count - slot);
					do {
						const Walk walk = row(walkRows, typeRow);
						const std::uint64_t before = id;
						std::uint64_t nextRow;
						if (!walk.slow()) [[likely]] {
							nextRow = (load64(at) >> walk.next_shift()) & type_rows;
							__m128i operands = load_operands(at + 1, at + walk.offset_at());
							operands = _mm_mul_epu32(_mm_and_si128(operands, row(recipes.mask, typeRow)), row(recipes.factor, typeRow));
							const __m128i term = _mm_add_epi64(_mm_xor_si128(operands, row(recipes.flip, typeRow)), row(recipes.plus, typeRow));
							value = _mm_add_epi64(_mm_and_si128(value, row(recipes.keep, typeRow)), term);
							id = low_lane(value);
						} else {
							const std::uint64_t type = typeRow >> 4;
							if (type & 0x08) {
								result.code = error::unhandled_type;
								break;
							}
							const bool scaled = (type & 0x80) != 0;
							if (scaled && pointerSize == 0) {
								result.code = error::zero_pointer_size;
								break;
							}
							const Code& idCode = codes[type & 0x07];
							const Code& offsetCode = codes[(type >> 4) & 0x07];
							const std::uint64_t offset = high_lane(value);
							id = apply(idCode, id, load64(at + 1) & idCode.mask);
							const std::uint64_t operand = load64(at + walk.offset_at()) & offsetCode.mask;
							const std::uint64_t decoded = apply(offsetCode, scaled ? offset / pointerSize : offset, operand);
							value = lanes(id, scaled ? decoded * pointerSize : decoded);
							// Read only if there is a byte: the entry may end at the end.
							nextRow = walk.length() < static_cast<std::size_t>(end - at) ? std::uint64_t{ at[walk.length()] } << 4 : 0;
						}
						notRises += id <= before;
						if (!sink.put(slot, value, id)) [[unlikely]] {
							refused = true;
							break;
						}
						++slot;
						at += walk.length();
						typeRow = nextRow;
					} while (slot != stop);
					if (result.code != error::none || refused) {
						break;
					}
					sink.reached(slot);
				}
				if (refused) {
					return refuse(slot);
				}

				index = slot;
				previous = { id, high_lane(value) };
				input.advance(static_cast<std::size_t>(at - whole.data()));
			}

			if (result.code == error::none) {
				for (; index < count; ++index) {
					const std::uint64_t before = previous.id;
					if (const auto code = step_checked(input, previous, pointerSize); code != error::none) {
						result.code = code;
						break;
					}
					notRises += previous.id <= before;
					if (!sink.put(index, lanes(previous.id, previous.offset), previous.id)) {
						return refuse(index);
					}
				}
			}
			result.decoded = index;
			result.strictly_ascending = notRises == 0;
			result.ascending = notRises == 0 || sink.sorted(index);
			return result;
		}
	}

	unpack_result unpack(reader& input, const header_t& header, std::span<Entry> table) noexcept
	{
		entry_sink sink{ table.data() };
		return decode(input, header, table.size(), sink);
	}

	unpack_result unpack_index(reader& input, const header_t& header, std::span<std::uint32_t> slots,
		std::atomic<std::size_t>* progress) noexcept
	{
		index_sink sink{ slots.data(), slots.size(), progress };
		auto result = decode(input, header, header.address_count, sink);
		result.largest_id = sink.largest;
		return result;
	}

	unpack_result unpack_pairs(reader& input, const header_t& header, std::span<Pair> table, std::atomic<std::size_t>* progress) noexcept
	{
		pair_sink sink{ table.data(), progress };
		return decode(input, header, table.size(), sink);
	}

	unpack_result build_table(reader& input, const header_t& header, std::span<std::uint8_t> body, table_view& view,
		std::atomic<std::size_t>* progress) noexcept
	{
		view = {};
		const std::size_t count = header.address_count;
		const reader entries = input;
		const std::span<std::uint32_t> slots{ reinterpret_cast<std::uint32_t*>(body.data()),
			static_cast<std::size_t>(std::min<std::uint64_t>(index_capacity(count), body.size() / sizeof(std::uint32_t))) };
		const auto indexed = unpack_index(input, header, slots, progress);
		if (indexed.code == error::none) {
			view.index = slots.first(static_cast<std::size_t>(indexed.largest_id) + 1);
			return indexed;
		}
		if (indexed.code != error::id_too_large) {
			return indexed;
		}
		// Ids too sparse for the index: the pairs overwrite every byte it wrote.
		input = entries;
		const std::span<Pair> pairs{ reinterpret_cast<Pair*>(body.data()), std::min(count, body.size() / sizeof(Pair)) };
		const auto paired = unpack_pairs(input, header, pairs, progress);
		if (paired.code == error::none) {
			(void)make_sorted(pairs, paired);
			view.pairs = pairs;
		}
		return paired;
	}

	std::vector<Entry> table_view::entries() const
	{
		std::vector<Entry> all;
		if (!index.empty()) {
			for (std::size_t id = 0; id < index.size(); ++id) {
				if (index[id] != 0) {
					all.push_back({ id, std::uint64_t{ index[id] } - 1 });
				}
			}
		} else {
			for (const Pair& pair : pairs) {
				all.push_back({ pair.id, pair.offset });
			}
		}
		return all;
	}

	namespace
	{
		template <class Row>
		bool sort_rows(std::span<Row> table, const unpack_result& decoded) noexcept
		{
			if (decoded.ascending) {
				return decoded.strictly_ascending;
			}
			// Stable: of the rows of a repeated id the first in the file stays first,
			// and the lookup, which takes the first of equal ids, finds it.
			std::stable_sort(table.begin(), table.end(), [](const Row& left, const Row& right) noexcept { return left.id < right.id; });
			return std::adjacent_find(table.begin(), table.end(), [](const Row& left, const Row& right) noexcept { return left.id == right.id; }) == table.end();
		}

		template <class Row>
		const Row* find_row(std::span<const Row> table, std::uint64_t id) noexcept
		{
			// A lower bound without a branch on the comparison: in a table of megabytes
			// each step is a cache miss, and a mispredicted branch on top of it would
			// double the cost. The two rows the next step may read are fetched early.
			if (table.empty()) {
				return nullptr;
			}
			const Row* first = table.data();
			std::size_t length = table.size();
			while (length > 1) {
				const std::size_t half = length / 2;
				__builtin_prefetch(first + half / 2);
				__builtin_prefetch(first + half + half / 2);
				first = first[half].id < id ? first + half : first;
				length -= half;
			}
			first += first->id < id;
			return first != table.data() + table.size() && first->id == id ? first : nullptr;
		}
	}

	bool make_sorted(std::span<Entry> table, const unpack_result& decoded) noexcept { return sort_rows(table, decoded); }
	bool make_sorted(std::span<Pair> table, const unpack_result& decoded) noexcept { return sort_rows(table, decoded); }
	const Entry* find(std::span<const Entry> table, std::uint64_t id) noexcept { return find_row(table, id); }
	const Pair* find(std::span<const Pair> table, std::uint64_t id) noexcept { return find_row(table, id); }
}
