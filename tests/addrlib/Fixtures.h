#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <initializer_list>
#include <mutex>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "Encoder.h"
#include "REL/Version.h"

// Address library bytes made on the spot: a header packed field by field, and
// entries either hand-written or from the encoder.
namespace fixture
{
	using Bytes = std::vector<std::uint8_t>;

	inline void put(Bytes& out, std::uint64_t value, std::size_t length)
	{
		for (std::size_t i = 0; i < length; ++i) {
			out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
		}
	}

	struct Header
	{
		std::uint32_t format{ 2 };
		std::uint32_t parts[4]{ 1, 7, 36, 0 };
		std::string name{ "Starfield.exe" };
		std::uint32_t pointerSize{ 8 };
		std::uint32_t count{ 0 };
	};

	inline Bytes header(const Header& h)
	{
		Bytes out;
		put(out, h.format, 4);
		for (const auto part : h.parts) {
			put(out, part, 4);
		}
		put(out, h.name.size(), 4);
		out.insert(out.end(), h.name.begin(), h.name.end());
		put(out, h.pointerSize, 4);
		put(out, h.count, 4);
		return out;
	}

	inline Bytes file(const Header& h, std::initializer_list<std::uint8_t> entries)
	{
		auto out = header(h);
		out.insert(out.end(), entries.begin(), entries.end());
		return out;
	}

	inline Bytes encoded(const REL::Version& version, std::span<const addrlib::Pair> pairs, std::uint32_t pointerSize = 8)
	{
		return addrlib::encode(version, "Starfield.exe", pointerSize, pairs);
	}

	void write(const std::filesystem::path& path, std::span<const std::uint8_t> bytes);

	/// A folder below the temporary folder, removed with the object. The unnamed
	/// one is fresh for each object; a named one is the same in a death test's child
	/// as in its parent (the child never removes it), so both see the same files.
	class TempDir
	{
	public:
		TempDir();
		explicit TempDir(std::string_view name);
		~TempDir();
		TempDir(const TempDir&) = delete;
		TempDir& operator=(const TempDir&) = delete;
		[[nodiscard]] const std::filesystem::path& path() const noexcept { return _path; }

	private:
		std::filesystem::path _path;
	};

	/// The published 1.7.36.0 file, or an empty path when this program cannot see it.
	std::filesystem::path real_file();
	/// True when the published file is known to be there all the same: CI has it
	/// (CI=true), or tools/run-tests saw it before the tests ran. A test that then
	/// cannot see it has a fault of its own (a path read in the wrong encoding) and
	/// fails, rather than skip.
	bool real_file_is_there();

/// The published file as `path` in the test, or the test skips where the machine
/// lacks it, or fails where it is there but this program cannot see it.
#define QLK_PUBLISHED_FILE(path)                                                                                                  \
	const auto path = ::fixture::real_file();                                                                                     \
	if (path.empty()) {                                                                                                           \
		if (::fixture::real_file_is_there()) {                                                                                    \
			GTEST_FAIL() << "the published address library versionlib-1-7-36-0.bin is in " QLK_SHARED_DATA ", yet this program " \
							"cannot open it there";                                                                                   \
		}                                                                                                                         \
		GTEST_SKIP() << "the published address library versionlib-1-7-36-0.bin is not in " << QLK_SHARED_DATA;                  \
	}

	/// Offsets that file gives the ids the plugin uses and its first id, as published:
	/// expectations that owe nothing to our reader.
	inline constexpr std::pair<std::uint64_t, std::uint64_t> published_offsets[] = {
		{ 885862, 0x5921f58 }, { 57291, 0xecf700 }, { 57293, 0xecff20 }, { 57289, 0xecf300 }, { 1, 0x1000 },
	};

	// Lets threads go on together once all have arrived, for tests that race
	// them. Not std::latch or std::barrier: on Windows libstdc++ 12 waits for
	// those on a condition variable after a check of the count made outside its
	// mutex, and notifies without that mutex, so a notification that falls
	// between the two is lost and the thread sleeps for good (a test run that
	// hangs now and then).
	class StartGate
	{
	public:
		explicit StartGate(std::size_t count) : _left(count) {}

		void arrive_and_wait()
		{
			std::unique_lock lock(_mutex);
			if (--_left == 0) {
				_open.notify_all();
				return;
			}
			_open.wait(lock, [this] { return _left == 0; });
		}

	private:
		std::mutex _mutex;
		std::condition_variable _open;
		std::size_t _left;
	};
}
