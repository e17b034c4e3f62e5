#include "CleanupChecks.h"

#include <algorithm>
#include <cstdint>
#include <optional>

namespace cleanup
{
	namespace
	{
		// The report gives the bytes as hexadecimal text, read here as one 64-bit number. Text
		// without a hexadecimal digit makes stoull throw, which ends the test as failed.
		std::uint64_t Bytes(const standin::Fields& fields, const char* key)
		{
			return std::stoull(fields.Get(key), nullptr, 16);
		}

		const char* Name(Edit edit)
		{
			switch (edit) {
			case Edit::edited:
				return "edited";
			case Edit::kept:
				return "kept";
			default:
				return "absent";
			}
		}

		// Returns the report line when the setting is there, after checking what all
		// present settings share: the record around the value is the game's and stays.
		std::optional<standin::Fields> Present(const standin::RunResult& run, const char* name, Edit edit)
		{
			// The trace lasts only until this function returns, which is why the callers add the
			// report line to each of their own checks.
			SCOPED_TRACE(testing::Message() << name << " expected " << Name(edit));
			const auto fields = run.Setting(name);
			// An absent setting still has a report line that says so. No line at all means the
			// report itself is not as expected, whatever the edit.
			if (!fields) {
				ADD_FAILURE() << "no report line for " << name;
				return std::nullopt;
			}
			// Nothing comes back for an absent setting even when the check passes: there is no
			// value to compare, and the callers stop there.
			if (edit == Edit::absent) {
				EXPECT_TRUE(fields->Has("absent")) << fields->line;
				return std::nullopt;
			}
			EXPECT_FALSE(fields->Has("absent")) << fields->line;
			EXPECT_EQ(fields->Get("entry"), "intact") << fields->line;
			return fields;
		}

		void ExpectDelay(const standin::RunResult& run, Edit edit)
		{
			const auto fields = Present(run, "uMainMenuDelayBeforeAllowSkip:General", edit);
			if (!fields) {
				return;
			}
			const auto before = Bytes(*fields, "bytes-before");
			const auto after = Bytes(*fields, "bytes-after");
			// With 0x0000000500001388 before, 0x0000000500000000 has to come after. A write of
			// eight bytes would clear the 5 as well and fail here.
			if (edit == Edit::edited) {
				// A 32-bit zero: the high half of the value is not the plugin's.
				EXPECT_EQ(after, before & 0xFFFFFFFF'00000000ull) << fields->line;
			} else {
				EXPECT_EQ(after, before) << fields->line;
			}
		}

		void ExpectBoolean(const standin::RunResult& run, const char* name, Edit edit)
		{
			const auto fields = Present(run, name, edit);
			if (!fields) {
				return;
			}
			const auto before = Bytes(*fields, "bytes-before");
			const auto after = Bytes(*fields, "bytes-after");
			if (edit == Edit::edited) {
				// Only the lowest byte may become zero: 0x1122334455667701 turns into
				// 0x1122334455667700. A write of four bytes would also clear 0x556677 and be
				// caught.
				EXPECT_EQ(after, before & ~0xFFull) << fields->line;
			} else {
				EXPECT_EQ(after, before) << fields->line;
			}
		}

		void ExpectSequence(const standin::RunResult& run, Edit edit)
		{
			const auto fields = Present(run, "sIntroSequence:General", edit);
			if (!fields) {
				return;
			}
			// The old text is the game's: never written through, never freed.
			EXPECT_EQ(fields->Get("old-text"), "intact") << fields->line;
			if (edit == Edit::edited) {
				EXPECT_EQ(fields->Get("pointer"), "changed") << fields->line;
				// The key has to be there before its empty value counts as an empty text.
				ASSERT_TRUE(fields->Has("after")) << fields->line;
				EXPECT_EQ(fields->Get("after"), "") << fields->line;
				// A null pointer would count as changed too, but the game must find a real, empty
				// string behind it.
				EXPECT_NE(Bytes(*fields, "bytes-after"), 0u) << fields->line;
			} else {
				EXPECT_EQ(fields->Get("pointer"), "same") << fields->line;
				EXPECT_EQ(fields->Get("after"), fields->Get("before")) << fields->line;
			}
		}
	}

	testing::AssertionResult RanCleanly(const standin::RunResult& run)
	{
		// An exit code of 0 is not enough, since the report must also have been written to its end
		// for the other checks to have something to read.
		if (run.timedOut || run.exitCode != 0 || !run.Completed()) {
			return testing::AssertionFailure() << "the run did not complete\n" << run.Describe();
		}
		// These lines fail a run even when it ended well. The prefixes are matched at the line's
		// start, so a "sfse-box: " line is not taken for a "box: " line.
		for (const auto& line : run.lines) {
			if (line.starts_with("game: trap-called") || line.starts_with("host: unexpected-call") ||
				line.starts_with("box: ")) {
				return testing::AssertionFailure() << "unexpected line: " << line << "\n" << run.Describe();
			}
		}
		return testing::AssertionSuccess();
	}

	void ExpectSettings(const standin::RunResult& run, const SettingsOutcome& outcome)
	{
		ExpectDelay(run, outcome.delay);
		ExpectBoolean(run, "bPreloadIntroSequence:General", outcome.preload);
		ExpectSequence(run, outcome.sequence);
		ExpectBoolean(run, "bEnableMessageOfTheDay:General", outcome.motd);
		// The near misses, the duplicates further down and every other setting.
		const auto others = run.First("report: other-settings ");
		// The line is read just below, so the check has to stop here without it. That leaves only
		// this function; the caller goes on.
		ASSERT_TRUE(others.has_value()) << run.Describe();
		EXPECT_EQ(others->Get("changed"), "0") << others->line;
		EXPECT_TRUE(run.Has("report: store-list intact"));
	}

	void ExpectClipsRemoved(const standin::RunResult& run, const std::vector<std::string>& removed)
	{
		// The children that stay must also keep their order, because the whole lists are compared.
		auto expectedAfter = run.ChildrenBefore();
		std::erase_if(expectedAfter, [&](const std::string& child) {
			return std::find(removed.begin(), removed.end(), child) != removed.end();
		});
		EXPECT_EQ(run.ChildrenAfter(), expectedAfter);

		const auto calls = run.GameCalls("CallMethod");
		// Equal counts are what makes removed[i] valid in the loop. The order counts too: the
		// first call has to take off the first name in the list.
		ASSERT_EQ(calls.size(), removed.size()) << run.Describe();
		for (std::size_t i = 0; i < calls.size(); ++i) {
			const auto& call = calls[i];
			SCOPED_TRACE(call.line);
			EXPECT_EQ(call.Get("access"), "root");
			EXPECT_EQ(call.Get("data"), "root");
			// No result wanted: the pointer for it is null. (The line's own "-> true"
			// shares the key, so both are read from the text.)
			EXPECT_NE(call.line.find(" result=null "), std::string::npos);
			EXPECT_NE(call.line.find(" -> true "), std::string::npos);
			EXPECT_EQ(call.Get("method"), "removeChild");
			EXPECT_EQ(call.Get("argc"), "1");
			EXPECT_EQ(call.Get("arg0"), removed[i]);
			EXPECT_EQ(call.Get("removed"), removed[i]);
		}
		for (const auto& read : run.GameCalls("ReadMember")) {
			SCOPED_TRACE(read.line);
			EXPECT_EQ(read.Get("access"), "root");
			EXPECT_EQ(read.Get("data"), "root");
			EXPECT_EQ(read.Get("value"), "new");
		}

		// Given back exactly once: each managed value the game handed out, no more.
		std::size_t managed = 0;
		// Each clip's values are checked on their own line and then added up. Two clips with one
		// managed value each make 2, so a third ReleaseValue call fails the count below even if
		// both lines look right.
		for (const auto& release : run.All("report: release ")) {
			SCOPED_TRACE(release.line);
			EXPECT_EQ(release.Get("released"), release.Get("fetched-managed"));
			managed += std::stoul(release.Get("fetched-managed"));
		}
		const auto releases = run.GameCalls("ReleaseValue");
		EXPECT_EQ(releases.size(), managed) << run.Describe();
		for (const auto& release : releases) {
			SCOPED_TRACE(release.line);
			EXPECT_EQ(release.Get("access"), "root");
			EXPECT_EQ(release.Get("data"), "match");
		}
		EXPECT_TRUE(run.Has("report: menu index=1 record=intact")) << run.Describe();
	}

	void ExpectNoMovieCalls(const standin::RunResult& run)
	{
		// This counts every line of the game, so a call that ended in a trap would show up here as
		// well.
		EXPECT_EQ(run.Count("game: "), 0u) << run.Describe();
		EXPECT_EQ(run.ChildrenAfter(), run.ChildrenBefore());
	}

	std::string ShippedSettings()
	{
		const auto text = standin::ReadFile(std::filesystem::path(standin::WindowsPath(QLK_SHIPPED_SETTINGS)));
		if (!text) {
			// The test is marked as failed, but the caller goes on with an empty text.
			ADD_FAILURE() << "cannot read " << QLK_SHIPPED_SETTINGS;
			return {};
		}
		return *text;
	}
}
