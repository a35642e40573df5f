/*
 * Writes archives with one class, reads them with the other, and uses Python's zipfile as an
 * independent partner in either direction. A new archive takes its place when Close succeeds; if
 * adding or closing fails or is cancelled, the older file under that name stays and no partial
 * file is left beside it.
 */
#include "platform/zip.h"

#include <gtest/gtest.h>

#include "support/file_size_limit.h"
#include "support/noise.h"
#include "support/temp_dir.h"

namespace orvan::platform {
namespace {

class Zip : public testing::Test {
protected:
    const test::TTempDir Dir;
    // Noise hardly compresses, so the archive stays far above the limit of 1000 bytes and reaches
    // past the byte damaged below.
    const std::string Content = test::Noise(150'000);
    const std::string Source = Dir.Write("source", Content);
    const std::string Archive = Dir.Path("a.zip");
};

TEST_F(Zip, AnEntryHoldsTheFileAsItWasWhenAdded) {
    TZipWriter writer(Archive);
    EXPECT_TRUE(writer.AddFile("empty", Dir.Write("empty", "")));
    EXPECT_TRUE(writer.AddFile("logs/Main.log", Source));
    EXPECT_FALSE(writer.AddFile("missing", Dir.Path("missing")));
    // The source is overwritten and then deleted before Close, so an entry has to take its bytes
    // while it is added. The missing file before it does not spoil the archive.
    EXPECT_TRUE(writer.AddFile("second", Dir.Write("source", "changed")));
    RemoveFile(Source);
    ASSERT_TRUE(writer.Close());
    EXPECT_EQ(Dir.Names(), (std::set<std::string>{"a.zip", "empty"}));

    ASSERT_TRUE(Dir.Run("python3 -m zipfile -e a.zip out && test -f out/empty"));
    EXPECT_EQ(Dir.Read("out/empty"), "");
    EXPECT_EQ(Dir.Read("out/logs/Main.log"), Content);
    EXPECT_EQ(Dir.Read("out/second"), "changed");
}

TEST_F(Zip, AnArchiveWithoutEntriesExists) {
    ASSERT_TRUE(TZipWriter(Archive).Close());
    EXPECT_TRUE(TZipReader(Archive).IsOpen());
}

TEST_F(Zip, AFailedOrCancelledArchiveLeavesTheOlderOne) {
    Dir.Write("a.zip", "older");
    {
        TZipWriter fullWhileAdding(Archive);
        EXPECT_FALSE(test::WithFileSizeLimit(1000, [&] { return fullWhileAdding.AddFile("a", Source); }));
        EXPECT_FALSE(fullWhileAdding.Close());

        // Adding succeeds without the limit, so here it is Close that meets the full disk.
        TZipWriter fullWhileClosing(Archive);
        EXPECT_TRUE(fullWhileClosing.AddFile("a", Source));
        EXPECT_FALSE(test::WithFileSizeLimit(1000, [&] { return fullWhileClosing.Close(); }));

        TZipWriter cancelled(Archive);
        EXPECT_TRUE(cancelled.AddFile("a", Source));
        EXPECT_FALSE(cancelled.Close([] { return true; }));
    }
    // Checked after the block, once the writers are destroyed and have had their chance to clean
    // up.
    EXPECT_EQ(Dir.Read("a.zip"), "older");
    EXPECT_EQ(Dir.Names(), (std::set<std::string>{"a.zip", "source"}));
}

TEST_F(Zip, ReadsAForeignArchiveAndNoticesDamage) {
    ASSERT_TRUE(Dir.Run("python3 -m zipfile -c a.zip source"));
    TZipReader reader(Archive);
    EXPECT_EQ(reader.GetEntries().size(), 1u);
    EXPECT_FALSE(reader.Find("other"));
    const TZipEntry entry = reader.Find("SOURCE").value();
    EXPECT_EQ(entry.Size, Content.size());
    EXPECT_TRUE(reader.Unpack(entry, Dir.Path("good")));
    EXPECT_EQ(Dir.Read("good"), Content);

    std::string bytes = Dir.Read("a.zip");
    bytes[100'000] ^= 1;
    // The entry comes from the intact archive, whose layout the damaged copy shares. One flipped
    // bit must fail the unpacking and leave no target file.
    EXPECT_FALSE(TZipReader(Dir.Write("damaged.zip", bytes)).Unpack(entry, Dir.Path("bad")));
    EXPECT_FALSE(GetFileStatus(Dir.Path("bad")));
    EXPECT_FALSE(TZipReader(Source).Find("source"));
}

}  // namespace
}  // namespace orvan::platform
