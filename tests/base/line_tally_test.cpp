/*
 * Runs a tally against a real log and scheduler and reads the log file to see which lines arrive.
 * The first line of a kind goes out at once, later ones are counted, and the scheduler brings the
 * count when the period ends.
 */
#include "base/scheduler/line_tally.h"

#include <gmock/gmock.h>

#include "base/log/log.h"
#include "base/scheduler/scheduler.h"
#include "base/text/xstream.h"
#include "support/eventually.h"
#include "support/temp_dir.h"

namespace orvan {
namespace {

using testing::ElementsAre;
using testing::EndsWith;

TEST(LineTally, TheFirstLineOfAKindIsWrittenAndTheRestOfItsPeriodCounted) {
    const test::TTempDir directory;
    TLog log(100);
    log.StartWriter(true);
    log.SetLogFileName(directory.Path("main.log"));
    {
        // The inner block destroys the tally, then its scheduler, while the log they write to is
        // still running.
        TScheduler scheduler(nullptr);
        TLineTally tally(log, scheduler, "_tally", 300ms, TLevel::Info,
                         [](const std::string& first, uint64_t further) { return Concat(first, " +", further); });
        // Lines reach the file from other threads, so the test polls for them.
        const auto written = [&](std::string_view text) {
            return test::Eventually([&] { return directory.Read("main.log").find(text) != std::string::npos; });
        };
        EXPECT_TRUE(tally.Write("a", "a came"));
        // The repeats must come within 300 ms of the first line to be counted.
        EXPECT_FALSE(tally.Write("a", "a again"));
        EXPECT_FALSE(tally.Write("a", "a again"));
        EXPECT_TRUE(tally.Write("b", "b came"));
        // Each count comes at the end of its period, without a further line of its kind.
        ASSERT_TRUE(written("a came +2"));
        EXPECT_TRUE(tally.Write("a", "a after its period"));
        EXPECT_FALSE(tally.Write("a", "a again"));
        ASSERT_TRUE(written("a after its period +1"));
    }
    log.StopWriter();
    // "b" had no repeats, so no line with a count follows for it.
    EXPECT_THAT(xstring(directory.Read("main.log")).Split("\r\n"),
                ElementsAre(EndsWith("a came"), EndsWith("b came"), EndsWith("a came +2"),
                            EndsWith("a after its period"), EndsWith("a after its period +1")));
}

}  // namespace
}  // namespace orvan
