/*
 * Checks the file wrappers on real files in a temporary directory. Calls report failure by their
 * result and leave the details in LastFileError, which the tests read before the next call can
 * replace them. Moves are checked both within a file system and between two, where the content has
 * to be copied.
 */
#include "platform/file.h"

#include <gtest/gtest.h>

#include "support/file_size_limit.h"
#include "support/noise.h"
#include "support/temp_dir.h"

namespace orvan::platform {
namespace {

using TNames = std::set<std::string>;

TEST(File, AppendsAndReadsRanges) {
    const test::TTempDir dir;
    const std::string path = dir.Write("a", "0123");
    TFile appended(path, TOpenMode::Append);
    EXPECT_TRUE(appended.Write("456789") && appended.Sync() && appended.Close() && SyncDirectoryOf(path));
    EXPECT_FALSE(appended.Write("x"));

    TFile file(path, TOpenMode::Read);
    // Reading at an offset does not move the position, so the Read calls further down still start
    // at byte 0; the ten bytes then come as six and four.
    EXPECT_EQ(file.ReadAt(2, 3), "234");
    EXPECT_EQ(file.ReadAt(8, SIZE_MAX), "89");
    EXPECT_EQ(file.ReadAt(99, 1), "");
    char buffer[6];
    EXPECT_EQ(file.Read(buffer), "012345");
    EXPECT_EQ(file.Read(buffer), "6789");
}

TEST(File, FailuresCarryWindowsNumbers) {
    const test::TTempDir dir;
    EXPECT_FALSE(TFile(dir.Path("missing"), TOpenMode::Read).ReadAt(0, 1));
    EXPECT_EQ(LastFileError().Code, 2u);
    EXPECT_FALSE(TFile(dir.Write("a", ""), TOpenMode::CreateNew).IsOpen());
    EXPECT_EQ(LastFileError().Code, 183u);
    // The device /dev/full can be opened but refuses a write for lack of space, which is 112 on
    // Windows; 2 and 183 above stand for not found and already exists.
    EXPECT_FALSE(TFile("/dev/full", TOpenMode::Append).Write("x"));
    EXPECT_EQ(LastFileError().Code, 112u);
}

TEST(File, AWriteThatOnlyPartlyFitsFails) {
    const test::TTempDir dir;
    TFile file(dir.Path("a"), TOpenMode::Write);
    // Four of the five bytes fit, so the system may accept a short write; that must not count as
    // success.
    EXPECT_FALSE(test::WithFileSizeLimit(4, [&] { return file.Write("12345"); }));
}

TEST(File, APipeIsRefusedWithoutWaiting) {
    const test::TTempDir dir;
    ASSERT_TRUE(dir.Run("mkfifo pipe"));
    // Opening a pipe normally blocks until its other end is opened, which would hang the test.
    EXPECT_FALSE(TFile(dir.Path("pipe"), TOpenMode::Read).IsOpen());
    EXPECT_FALSE(TFile(dir.Path("pipe"), TOpenMode::Write).IsOpen());
}

TEST(File, IdentitySeesThroughLinks) {
    const test::TTempDir dir;
    const std::string secret = dir.Write("secret", "x");
    ASSERT_TRUE(dir.Run("ln -s secret soft && ln secret hard && cp secret copy"));
    EXPECT_TRUE(IsSameFile(secret, dir.Path("soft")));
    EXPECT_TRUE(IsSameFile(secret, dir.Path("hard")));
    EXPECT_FALSE(IsSameFile(secret, dir.Path("copy")));
    EXPECT_FALSE(IsSameFile(dir.Path("missing"), dir.Path("missing")));
}

TEST(File, AMoveReplacesOnlyWhenAsked) {
    const test::TTempDir dir;
    EXPECT_FALSE(MoveFile(dir.Write("new", "new"), dir.Write("old", "old"), false));
    EXPECT_EQ(LastFileError().Code, TFileError::AlreadyExists);
    EXPECT_EQ(LastFileError().RuntimeCode, 17);
    EXPECT_EQ(dir.Read("old"), "old");

    EXPECT_TRUE(MoveFile(dir.Path("new"), dir.Path("old"), true));
    EXPECT_EQ(dir.Read("old"), "new");
    EXPECT_EQ(dir.Names(), TNames{"old"});
}

TEST(File, AMoveBetweenFileSystemsLosesNothing) {
    const test::TTempDir dir;
    const TStagedFile elsewhere("/dev/shm/");
    const std::string& source = elsewhere.GetPath();
    const std::string content = test::Noise(100'000);
    // CreateNew needs the path to be free, and the private permissions set here are looked for on
    // the target later. With both places on one device, no copy would be tested.
    if (!TFile(source, TOpenMode::CreateNew, PrivateFilePermissions).Write(content) ||
        GetFileStatus(source)->Identity.Device == GetFileStatus(dir.Path())->Identity.Device)
        GTEST_SKIP() << "no second file system";

    const std::string target = dir.Write("target", "old");
    EXPECT_FALSE(MoveFile(source, target, false));
    EXPECT_EQ(LastFileError().Code, TFileError::AlreadyExists);
    // The limit is below the 100,000 bytes to copy. The old target and the source must both
    // survive the failure, as the next move uses them.
    EXPECT_FALSE(test::WithFileSizeLimit(70'000, [&] { return MoveFile(source, target, true); }));
    EXPECT_EQ(dir.Read("target"), "old");

    EXPECT_TRUE(MoveFile(source, target, true));
    EXPECT_EQ(dir.Read("target"), content);
    EXPECT_EQ(GetFileStatus(target)->Permissions, PrivateFilePermissions);
    EXPECT_FALSE(GetFileStatus(source));
    EXPECT_EQ(dir.Names(), TNames{"target"});
}

}  // namespace
}  // namespace orvan::platform
