#include "base/archive/compression.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include "support/file_size_limit.h"
#include "support/noise.h"
#include "support/temp_dir.h"

namespace orvan {
namespace {

using TNames = std::set<std::string>;

TEST(Gzip, AgreesWithTheSystemsTool) {
    for (const std::string& content : {std::string(), test::Noise(150'000)}) {
        const test::TTempDir dir;
        ASSERT_TRUE(GzipFile(dir.Write("a", content), true));
        EXPECT_EQ(dir.Names(), TNames{"a.gz"});
        ASSERT_TRUE(dir.Run("gzip -d a.gz && gzip -c a > b.gz"));
        EXPECT_TRUE(GunzipFile(dir.Path("b.gz"), dir.Path("b"), false, content.size()));
        EXPECT_EQ(dir.Read("b"), content);
    }
}

TEST(Gzip, TheSourceStaysUnlessItWasPacked) {
    const test::TTempDir dir;
    // The small file fails only when it is closed.
    for (const size_t size : {200u, 150'000u}) {
        const std::string path = dir.Write("a", test::Noise(size));
        EXPECT_FALSE(test::WithFileSizeLimit(100, [&] { return GzipFile(path, true); }));
        EXPECT_EQ(dir.Names(), TNames{"a"});
    }

    dir.Write("a.gz", "older");
    EXPECT_FALSE(GzipFile(dir.Path("a"), true));
    EXPECT_FALSE(GunzipFile(dir.Path("a.gz"), dir.Path("a"), false));
    EXPECT_EQ(dir.Read("a.gz"), "older");
    EXPECT_EQ(dir.Read("a").size(), 150'000u);
}

TEST(Gzip, AFailedUnpackingLeavesNoNewTargetAndTheOldOneAsItWas) {
    const test::TTempDir dir;
    ASSERT_TRUE(GzipFile(dir.Write("a", test::Noise(150'000)), true));
    EXPECT_FALSE(GunzipFile(dir.Path("a.gz"), dir.Path("a"), false, 149'999));
    EXPECT_FALSE(test::WithFileSizeLimit(100, [&] { return GunzipFile(dir.Path("a.gz"), dir.Path("a"), false); }));
    EXPECT_EQ(dir.Names(), TNames{"a.gz"});

    const std::string good = dir.Read("a.gz");
    std::string flipped = good;
    flipped[100'000] ^= 1;
    dir.Write("a", "intact");
    EXPECT_FALSE(GunzipFile(dir.Path("a.gz"), dir.Path("a"), true, 149'999));
    for (const std::string& bad : {good.substr(0, 70'000), good.substr(0, good.size() - 1), good.substr(0, 5), flipped,
                                   std::string("plain text"), std::string()}) {
        EXPECT_FALSE(GunzipFile(dir.Write("a.gz", bad), dir.Path("a"), true)) << bad.size();
        EXPECT_EQ(dir.Names(), (TNames{"a", "a.gz"}));
        EXPECT_EQ(dir.Read("a"), "intact");
    }
    EXPECT_TRUE(GunzipFile(dir.Write("a.gz", good), dir.Path("a"), true));
    EXPECT_EQ(dir.Read("a").size(), 150'000u);
}

std::string Deflated(const std::string& text) {
    uLongf size = compressBound(text.size());
    std::string packed(size, '\0');
    compress2(reinterpret_cast<Bytef*>(packed.data()), &size, reinterpret_cast<const Bytef*>(text.data()), text.size(),
              Z_BEST_SPEED);
    return packed.substr(0, size);
}

TEST(Decompress, InflatesZlibDataAndKeepsWhatItCannot) {
    const std::string content = test::Noise(20'000);
    std::string text = Deflated(content);
    const std::string cut = text.substr(0, 100);
    EXPECT_TRUE(UncompressString(text));
    EXPECT_EQ(text, content);
    EXPECT_EQ(DecompressString(""), "");
    EXPECT_THROW(DecompressString("\x1f\x8b gzip"), std::runtime_error);

    text = cut;
    testing::internal::CaptureStderr();
    EXPECT_FALSE(UncompressString(text));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Exception during zlib decompression: (-5) \n");
    EXPECT_EQ(text, cut);
}

TEST(Decompress, RefusesABomb) {
    EXPECT_THROW(DecompressString(Deflated(std::string(MaxDecompressedSize + 1, 'x'))), std::runtime_error);
}

}  // namespace
}  // namespace orvan
