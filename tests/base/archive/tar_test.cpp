/*
 * Drives the tar reader step by step and unpacks whole archives into temporary directories. The
 * system's tar program makes the archives, except for one header block built by hand, and the
 * results are compared by name and content.
 */
#include "base/archive/tar.h"

#include <gtest/gtest.h>

#include <map>

#include "support/noise.h"
#include "support/temp_dir.h"

namespace orvan {
namespace {

using TFiles = std::map<std::string, std::string>;

// The inner loop runs until the stream asks for input, because the next round brings a new piece
// and the stream must hold whatever was unfinished. Content gathers over many steps, and the
// exchange empties it for the next file.
TFiles ReadInPieces(std::string_view archive, size_t pieceSize) {
    TFiles files;
    TTarStream stream;
    std::string content;
    for (size_t offset = 0; offset < archive.size(); offset += pieceSize) {
        std::string_view piece = archive.substr(offset, pieceSize);
        for (TTarStream::TStep step; (step = stream.TarStep(piece)).Event != TTarStream::TEvent::NeedInput;) {
            content += step.Data;
            if (step.Event == TTarStream::TEvent::EntryEnd && TarIsFile(stream.GetHeader()))
                files[stream.GetHeader().Name] = std::exchange(content, {});
        }
    }
    EXPECT_TRUE(TarIsEndBlock(stream.GetHeader()));
    return files;
}

TEST(Tar, PiecesOfAnySizeGiveTheSameFiles) {
    const test::TTempDir dir;
    // In blocks of 512 bytes, 700 bytes need 324 of padding, 1024 need none and an empty file has
    // no content block.
    const TFiles files{{"in/empty", ""}, {"in/padded", test::Noise(700)}, {"in/sub/blocks", test::Noise(1024)}};
    for (const auto& [name, content] : files)
        dir.Write(name, content);
    ASSERT_TRUE(dir.Run("tar --format=ustar -cf a.tar in"));
    for (const size_t pieceSize : {1u, 100u, 4096u})
        EXPECT_EQ(ReadInPieces(dir.Read("a.tar"), pieceSize), files) << pieceSize;
}

TEST(Tar, DecodesALongNameAndABinarySize) {
    std::string block(512, '\0');
    block.replace(0, 100, 100, 'n');
    // The high bit marks a binary size. Byte 131 lies four before the field's last, 135, so 3
    // there means 3 << 32.
    block[124] = '\x80';
    block[131] = 3;
    // Octal 1750 is 512 + 448 + 40 = 1000.
    block.replace(136, 5, " 1750");

    TTarStream stream;
    std::string_view input = block;
    ASSERT_EQ(stream.TarStep(input).Event, TTarStream::TEvent::Header);
    EXPECT_EQ(stream.GetHeader().Name, std::string(99, 'n'));
    EXPECT_EQ(stream.GetHeader().Size, uint64_t{3} << 32);
    EXPECT_EQ(stream.GetHeader().ModifiedTime, 1000u);
}

TEST(Tar, UnpackingStaysInsideItsDirectory) {
    const test::TTempDir dir;
    for (const char* name : {"in/a..log", "in/sub/deep.log", "up.log", "absolute.log"})
        dir.Write(name, "text");
    // With -P tar keeps the leading "../" and "/". The originals are deleted, so anything unpacked
    // outside "out" would show in the listing below.
    ASSERT_TRUE(dir.Run("cd in && ln -s a..log link && tar -Pcf ../a.tar ../up.log " + dir.Path("absolute.log") +
                        " link sub a..log && cd .. && rm -r in up.log absolute.log && mkdir out"));

    EXPECT_TRUE(UntarFile(dir.Path("a.tar"), dir.Path("out")));
    EXPECT_EQ(dir.Names(), (std::set<std::string>{"a.tar", "out"}));
    EXPECT_TRUE(dir.Run("test \"$(ls -A out)\" = a..log"));
    EXPECT_EQ(dir.Read("out/a..log"), "text");

    for (const char* name : {"", "/a", "..", "a/..", "a/../../b", "..\\a"})
        EXPECT_FALSE(IsSafeEntryName(name)) << name;
}

TEST(Tar, ACutOrOversizedArchiveLeavesNoPartialFile) {
    const test::TTempDir dir;
    dir.Write("a.log", test::Noise(2000));
    // The cut keeps the 512-byte header and 988 of the 2000 content bytes.
    ASSERT_TRUE(dir.Run("tar -cf a.tar a.log && head -c 1500 a.tar > cut.tar"));

    const test::TTempDir out;
    EXPECT_FALSE(UntarFile(dir.Path("cut.tar"), out.Path()));
    EXPECT_FALSE(UntarFile(dir.Path("a.tar"), out.Path(), 1999));
    EXPECT_TRUE(out.Names().empty());
}

}  // namespace
}  // namespace orvan
