/*
 * Checks path handling, reading, writing and removing files, and the two forms of directory
 * listing, flat and as a JSON tree. Everything but the program's own path is tried in temporary
 * directories on the real file system. The listing tests share a fixture whose small tree holds
 * mixed case, a hidden directory and a link to itself, and its helpers strip the temporary path so
 * that results can be compared as plain text.
 */
#include "base/files/files.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "base/files/listing.h"
#include "base/json/json.h"
#include "support/file_size_limit.h"
#include "support/temp_dir.h"

namespace orvan {
namespace {

TEST(Files, PathsUseSlashes) {
    EXPECT_EQ(NormalizeDirectoryPath("data\\logs"), "data/logs/");
    EXPECT_EQ(NormalizeDirectoryPath("/data\\"), "/data/");
    // An empty path stays empty; a slash added to it would make it the root directory.
    EXPECT_EQ(NormalizeDirectoryPath(""), "");
    EXPECT_EQ(GetProgramPath(true), "base_tests");
    EXPECT_TRUE(FileExists(GetProgramDirectory() + "base_tests"));
}

TEST(Files, CreatesEveryMissingLevel) {
    const test::TTempDir dir;
    EXPECT_TRUE(CreateDirectory(dir.Path("a//b/c")));
    // A directory that exists already counts as success, but a file in its place does not.
    EXPECT_TRUE(CreateDirectory(dir.Path("a/b/c/")));
    EXPECT_TRUE(DirectoryExists(dir.Path("a/b/c")));
    EXPECT_FALSE(FileExists(dir.Path("a")));
    EXPECT_FALSE(CreateDirectory(dir.Write("file", "")));
    EXPECT_FALSE(CreateDirectory(""));
}

TEST(Files, RemovingATreeSparesWhatItsLinksLeadTo) {
    const test::TTempDir dir;
    dir.Write("kept/file", "x");
    dir.Write("tree/sub/.hidden", "x");
    // Link targets are relative to the link's own directory, so "../kept" leads out of the tree.
    // The broken link has to go too, or "tree" could not be removed.
    ASSERT_TRUE(dir.Run("ln -s ../kept tree/link && ln -s nowhere tree/broken && ln -s kept top"));
    RemoveDirectoryTree(dir.Path("tree/"));
    // Even with a trailing slash the link itself is removed, not the directory it leads to.
    RemoveDirectoryTree(dir.Path("top/"));
    EXPECT_EQ(dir.Names(), std::set<std::string>{"kept"});
    EXPECT_EQ(dir.Read("kept/file"), "x");
}

TEST(Files, AFileIsWrittenWholeOrNotAtAll) {
    const test::TTempDir dir;
    const std::string path = dir.Path("a");
    EXPECT_FALSE(ReadFile(path));
    EXPECT_TRUE(WriteFile(path, ""));
    EXPECT_EQ(ReadFile(path), "");
    // An empty file reads as an empty string above, but gives no buffer.
    EXPECT_FALSE(ReadFileToBuffer(path));

    const std::string content(70'000, '\0');
    // The file exists already, and overwriting it still has to set the new permissions.
    EXPECT_TRUE(WriteFile(path, content, platform::PrivateFilePermissions));
    EXPECT_EQ(platform::GetFileStatus(path)->Permissions, 0600u);
    // Three bytes exceed the limit of two. The old content must survive, and the final listing
    // shows that no temporary file stays behind.
    EXPECT_FALSE(test::WithFileSizeLimit(2, [&] { return WriteFile(path, "new"); }));
    EXPECT_TRUE(RenameFile(path, path, false));
    EXPECT_EQ(ReadFileToBuffer(path), content);
    EXPECT_EQ(dir.Names(), std::set<std::string>{"a"});
}

class Listing : public testing::Test {
protected:
    void SetUp() override {
        for (const char* name : {"a.log", "B.LOG", "c/d.log", "c/e/f.txt", ".hidden/g.txt"})
            Dir.Write(name, "123");
        // Following "loop" would recurse without end. The fixed time lets the tree test compare
        // whole JSON texts.
        ASSERT_TRUE(Dir.Run("ln -s . loop && touch -d @1000 a.log c/d.log"));
    }

    // A missing listing makes value() throw, which fails the test instead of passing as an empty
    // text.
    std::string Paths(const std::optional<std::vector<TFileEntry>>& entries) const {
        xstring paths;
        for (const TFileEntry& entry : entries.value())
            paths += entry.GetPath() + " ";
        return paths.ReplaceAll(Dir.Path(), "").Trim();
    }

    std::string Children(const std::optional<Json::Value>& tree) const {
        return xstring(CompactJson(tree.value()["children"])).ReplaceAll(Dir.Path(), "");
    }

    const test::TTempDir Dir;
};

TEST_F(Listing, IsSortedFilteredAndFollowsNoLinks) {
    // The order ignores case: by byte value "B.LOG" would come before "a.log". The link is listed,
    // but not entered.
    EXPECT_EQ(Paths(ListDirectory(Dir.Path())), ".hidden a.log B.LOG c loop");
    EXPECT_EQ(Paths(ListDirectory(Dir.Path(), true, "log$")), "a.log c/d.log");
    EXPECT_EQ(Paths(ListDirectory(Dir.Path(), false, "log$", TMatchCase::Ignore)), "a.log B.LOG");
    // A listing without an entry is no listing, as one of a directory that cannot be opened.
    ASSERT_TRUE(Dir.Run("mkdir empty"));
    for (const char* path : {"missing", "empty"})
        EXPECT_FALSE(ListDirectory(Dir.Path(path))) << path;
    EXPECT_FALSE(ListDirectory(Dir.Path("c"), true, "nothing"));
}

TEST_F(Listing, TheTreeStopsAtItsDepthAndSkipsHiddenDirectories) {
    const std::string fileA = R"({"dl":true,"id":"a.log","name":"a.log","st_mtime":"1000","st_size":"3"})";
    // The directory asked for is level 1, so "c" appears from depth 2 and "c/e" from depth 3; 0
    // sets no limit. Files come with the level of their directory.
    EXPECT_EQ(Children(DirectoryTreeJson(Dir.Path(), 1, true, "log$")), "[" + fileA + "]");
    EXPECT_EQ(Children(DirectoryTreeJson(Dir.Path(), 2)), R"([{"id":"c","name":"c"}])");
    EXPECT_EQ(Children(DirectoryTreeJson(Dir.Path(), 0)),
              R"([{"children":[{"id":"c/e","name":"e"}],"id":"c","name":"c"}])");
    EXPECT_EQ(Children(DirectoryTreeJson(Dir.Path("c/e"), 0)), "[]");
    EXPECT_EQ(DirectoryTreeJson(Dir.Path("c"), 1).value()["name"], "c");
    EXPECT_FALSE(DirectoryTreeJson(Dir.Path("missing"), 0));
}

TEST_F(Listing, TreeNamesAreUtf8WhateverBytesTheDiskHolds) {
    const test::TTempDir dir;
    // 0xE4 alone is Latin-1 and is converted in both name and id, while the valid UTF-8 of the
    // second name stays as it is.
    dir.Write("n\xE4me", "1");
    dir.Write("\xC3\xBCrn", "2");
    const Json::Value tree = DirectoryTreeJson(dir.Path(), 1, true, "").value();
    std::vector<std::string> names;
    for (const Json::Value& node : tree["children"])
        names.push_back(node["name"].asString() + " " + xstring(node["id"].asString()).ReplaceAll(dir.Path(), ""));
    EXPECT_THAT(names, testing::ElementsAre("n\xC3\xA4me n\xC3\xA4me", "\xC3\xBCrn \xC3\xBCrn"));
}

TEST_F(Listing, ATreeThatReadsMoreNamesThanItsLimitIsGivenUp) {
    // Five names at the top, two in "c", one in "c/e".
    for (const auto& [entries, whole] : {std::pair<size_t, bool>{8, true}, {7, false}, {4, false}}) {
        TTreeLimit limit{.Entries = entries};
        EXPECT_EQ(DirectoryTreeJson(Dir.Path(), 0, true, {}, TMatchCase::Exact, &limit).has_value(), whole) << entries;
        EXPECT_EQ(limit.Exceeded, !whole) << entries;
    }
}

}  // namespace
}  // namespace orvan
