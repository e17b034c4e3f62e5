#include <gtest/gtest.h>

#include "RecordingSink.h"
#include "SFSE/ReportFatal.h"
#include "SFSE/SourcePath.h"

TEST(Report, SourcePathIsCutAfterTheLeftmostIncludeOrSrcFolder)
{
	struct Case
	{
		const char* file;
		const char* shown;
	};
	const Case cases[] = {
		{ "src/REL/ID/IDDatabase.cpp", "REL/ID/IDDatabase.cpp" },
		{ "include/REL/ID/Stream.h", "REL/ID/Stream.h" },
		{ "/work/tree/src/main/main.cpp", "main/main.cpp" },
		{ "C:\\work\\tree\\src\\SFSE\\API\\API.cpp", "SFSE/API/API.cpp" },
		{ "/a/include/b/src/c.cpp", "b/src/c.cpp" },
		{ "/a/src/b/src/c.cpp", "b/src/c.cpp" },
		{ "/a/Src/b.cpp", "/a/Src/b.cpp" },
		{ "/a/source/srcs/b.cpp", "/a/source/srcs/b.cpp" },
		{ "/a/./b//src/../src/c.cpp", "c.cpp" },
		{ "x/../src/./y.cpp", "y.cpp" },
		{ "srcfile.cpp", "srcfile.cpp" },
	};
	for (const auto& c : cases) {
		SCOPED_TRACE(c.file);
		EXPECT_EQ(SFSE::detail::TrimSourcePath(c.file), c.shown);
	}
}

TEST(Report, WithoutEndingTheProcessItOnlyLogsTheMessageAtCritical)
{
	RecordedLog log;
	EXPECT_TRUE(SFSE::ReportError("something went wrong", false));
	ASSERT_EQ(log.lines().size(), 1u);
	EXPECT_EQ(log.lines()[0], "C something went wrong");
}
