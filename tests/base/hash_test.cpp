/*
 * Compares the digests, checksums and name-based UUIDs with fixed expected values, so a change in
 * any result for these inputs shows up. Pieces and repeated calls are checked as well as single
 * calls.
 */
#include <gtest/gtest.h>

#include "base/hash/crc32.h"
#include "base/hash/digest.h"
#include "base/hash/murmur.h"
#include "base/hash/uuid.h"

namespace orvan {
namespace {

TEST(Digest, AgreesWithThePublishedVectors) {
    EXPECT_EQ(TSha1::HexDigest(""), "DA39A3EE5E6B4B0D3255BFEF95601890AFD80709");
    EXPECT_EQ(TSha1::HexDigest("abc"), "A9993E364706816ABA3E25717850C26C9CD0D89D");
    EXPECT_EQ(TMd5::HexDigest("abc"), "900150983CD24FB0D6963F7D28E17F72");
    EXPECT_EQ(TSha256::HexDigest("abc"), "BA7816BF8F01CFEA414140DE5DAE2223B00361A396177A9CB410FF61F20015AD");
}

// The result may be asked for repeatedly, and empty input after it changes nothing. Real input
// after it makes the result empty, not a digest of "abcd".
TEST(Digest, TakesPiecesUntilItsResultIsAskedFor) {
    TSha1 digest;
    digest.Input("a");
    digest.Input("bc");
    EXPECT_EQ(digest.Result().size(), 20U);
    digest.Input("");
    EXPECT_EQ(digest.ResultHex(), TSha1::HexDigest("abc"));
    digest.Input("d");
    EXPECT_EQ(digest.ResultHex(), "");
}

TEST(Crc32, GoesOnFromAnEarlierResult) {
    // The checksum of "1234" seeds the second object, so the end value must be that of "123456789"
    // in one go.
    TCrc32 crc(TCrc32().Update("1234"));
    crc.Update({});
    EXPECT_EQ(crc.Update("56789"), 0xCBF43926U);
}

TEST(Murmur, AgreesWithThePublishedVectors) {
    // Lengths 0 to 4 cover each possible tail and one whole block of four bytes.
    const std::pair<std::string_view, uint32_t> cases[] = {
        {"", 0},
        {"\x21", 0x72661CF4},
        {"\x21\x43", 0xA0F7B07A},
        {"\x21\x43\x65", 0x7E4A8634},
        {"\x21\x43\x65\x87", 0xF55B516B},
        {"The quick brown fox jumps over the lazy dog", 0x2E4FF723},
    };
    for (const auto& [bytes, hash] : cases)
        EXPECT_EQ(MurmurHash3_x86_32(bytes), hash) << bytes;
    // Even without input the seed is mixed, so 1 no longer gives 0.
    EXPECT_EQ(MurmurHash3_x86_32("", 1), 0x514E28B7U);
}

// Settings are stored under this text, so it must never change.
TEST(Uuid, ANameAlwaysGivesTheSameText) {
    EXPECT_EQ(CreateUuidFromString("/opt/orvan/orvan"), "36353143-3437-5435-8630-334635444338");
    // No UUID is made for an empty name.
    EXPECT_EQ(CreateUuidFromString(""), "");
}

}  // namespace
}  // namespace orvan
