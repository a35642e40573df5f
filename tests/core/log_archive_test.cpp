/*
 * Archives main.log, adds one line from outside and one through TLog, and checks that
 * DropArchivedLines removes only what went into the zip.
 */
#include "core/log_archive.h"

#include <gmock/gmock.h>

#include "base/log/log.h"
#include "support/temp_dir.h"

namespace orvan {
namespace {

TEST(LogArchive, LinesThatCameDuringTheArchivingStayInTheLog) {
    const test::TTempDir directory;
    TLog log(100);
    log.StartWriter(true);
    log.SetLogFileName(directory.Write("main.log", "archived\r\n"));

    TLogArchive archive(log);
    ASSERT_TRUE(archive.Write(directory.Path("log.zip"), {}));
    directory.Run("echo written >> main.log");
    log.Log("queued", TLevel::Info);
    EXPECT_TRUE(archive.DropArchivedLines());
    // Stopping the writer before the read makes sure that the queued line has reached the file.
    log.StopWriter();

    EXPECT_THAT(directory.Read("main.log"), testing::MatchesRegex("written\n.* queued\r\n"));
    ASSERT_TRUE(directory.Run("unzip -p log.zip main.log > unpacked"));
    EXPECT_EQ(directory.Read("unpacked"), "archived\r\n");
}

}  // namespace
}  // namespace orvan
