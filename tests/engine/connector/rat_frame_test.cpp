#include "engine/connector/rat_frame.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <numeric>
#include <random>

#include "base/exception.h"

namespace orvan::RAT {
namespace {

using namespace std::string_literals;
using testing::ElementsAre;

/// "[" SOH, "{" STX, "}" ETX, "]" EOT, "?" ENQ, "=" ACK and "," BEL; "^" is DLE.
std::string Wire(std::string text) {
    for (char& character : text) {
        if (const size_t control = std::string_view("[{}]?=,").find(character); control != std::string_view::npos)
            character = static_cast<char>(control + 1);
        else if (character == '^')
            character = 0x10;
    }
    return text;
}

// The callback captures this, so a receiver has to stay where it was built; a copy's parser would
// still fill the Frames of the first object.
struct TReceiver {
    explicit TReceiver(size_t limit = MaxFrameSize)
        : Parser([this](const TRATTag& tag) { Frames.push_back(tag); }, limit) {}

    /// Returns the diagnostics.
    std::string Feed(std::string_view bytes) {
        testing::internal::CaptureStderr();
        Parser.Parse(bytes);
        return testing::internal::GetCapturedStderr();
    }

    std::vector<TRATTag> Frames;
    TRATParser Parser;
};

TEST(RatFrame, EncodesByteForByte) {
    // Numbers are written high byte first without leading zero bytes: 30 is 1E and 4004 is 0FA4. A
    // third number of 0 is left out together with its separator.
    EXPECT_EQ(BytesToHex(TRATEncode(30, 4004, 0).AddKey("ref", 1).Finish()), "011E070FA4020305726566063104");
    // The third number 7 has the same value as the separator, so it goes out escaped as 1007, just
    // as the 05 in the data becomes 1005.
    EXPECT_EQ(BytesToHex(TRATEncode(50, 4004, 7).AddKey("hnd", 1).AddKey("ref", 5).AddKey("len", 2).Finish("A\x05")),
              "0132070FA4071007020305686E64063105726566063505"
              "6C656E06320741100504");
    EXPECT_EQ(TRATEncode(0, 256, 255).Finish(), Wire("[\0,^[\0,\xff{}]"s));
    EXPECT_EQ(TRATEncode('T', 'G', 0).Finish("data"), Wire("[T,G{}data]"));
    EXPECT_EQ(TRATEncode('T', 'G', 0).AddKey("key", "").Finish(), Wire("[T,G{}?key=]"));
    EXPECT_THROW(TRATEncode(30, 0, 0), TMyException);
    EXPECT_THROW(TRATEncode(30, 1, 0).AddKey("", "value"), TMyException);
}

TEST(RatFrame, EveryByteSurvivesWhereverTheStreamIsCut) {
    std::string all(256, '\0');
    std::iota(all.begin(), all.end(), '\0');
    const std::string frame = TRATEncode(0x01020304, 0x10, 0xfffffe).AddKey(all, all).Finish(all);
    const TRATTag expected{0x01020304, 0x10, 0xfffffe, {{all, all}}, all};

    // The cuts include an empty first part, a whole first frame and the gap between an escape and
    // its byte. The second frame shows that the parser starts afresh after the first.
    for (size_t cut = 0; cut <= frame.size(); ++cut) {
        TReceiver receiver;
        receiver.Parser.Parse(frame.substr(0, cut));
        receiver.Parser.Parse(frame.substr(cut) + frame);
        ASSERT_THAT(receiver.Frames, ElementsAre(expected, expected)) << cut;
    }
}

TEST(RatFrame, ReadsOddAndBrokenInput) {
    // Numbers that are missing count as 0, an empty header field is passed over and a fourth one
    // is ignored. Of an overlong number the last four bytes remain, so "xABCD" reads as
    // 0x41424344. A repeated key takes the later value, but a bare "?a" does not wipe the "2" that
    // is already there.
    const struct {
        std::string Input;
        TRATTag Frame;
        std::string Diagnostics;
    } cases[] = {
        {"[\0,T{}]"s, {'T'}},
        {"[T,,G,S,X{}]", {'T', 'G', 'S'}},
        {"[xABCD{}]", {0x41424344}},
        {"[T{}?a=1?b?a=2?a?c=,data]", {'T', 0, 0, {{"a", "2"}, {"b", ""}, {"c", ""}}, "data"}},
        {"[T{}raw?a=1]", {'T', 0, 0, {{"a", "1"}}}, "found 'key-start' after raw data block, drop raw data\n"},
        {"A[T{x}]\xff", {'T'}, "sate: 0 filter: 65\nsate: 2 filter: 120\nsate: 7 filter: 255\n"},
        {"[X{}?old=cut[T{}]", {'T'}, "sate: 5 syntax error: 1\n"},
        {"[X{}={]^[[T{}]", {'T'}, "sate: 3 syntax error: 6\nsate: 6 filter: 2\nsate: 6 filter: 4\nsate: 6 filter: 1\n"},
        {"][T{}]", {'T'}, "sate: 0 syntax error: 4\n"},
    };
    for (const auto& [input, frame, diagnostics] : cases) {
        TReceiver receiver;
        // The text is compared character for character, so a change of the parser's messages has
        // to be made here too.
        EXPECT_EQ(receiver.Feed(Wire(input)), diagnostics) << input;
        EXPECT_THAT(receiver.Frames, ElementsAre(frame)) << input;
    }
}

TEST(RatFrame, DropsAFrameThatTakesTooMuchMemory) {
    std::string manyKeys = "[X{}";
    for (char key = 'a'; key <= 'z'; ++key)
        manyKeys += {'?', key};

    // The 26 short keys take only 52 characters on the wire and still exceed 1000 bytes, so the
    // limit must count the memory per key as well. The escaped "[" in the first input must not
    // start a new frame while the large one is being skipped.
    for (const std::string& large : {"[X{}" + std::string(5000, 'x') + "^[X{}]", manyKeys + "]"}) {
        TReceiver receiver(1000);
        EXPECT_EQ(receiver.Feed(Wire(large + "[T{}next]")), "frame of type 88 exceeds 1000 bytes, drop frame\n");
        EXPECT_THAT(receiver.Frames, ElementsAre(TRATTag{.Type = 'T', .Data = "next"}));
    }
}

TEST(RatFrame, UnderstandsTheFrameAfterAnyNoise) {
    // The fixed seed repeats the same noise in every run, so a failure can be reproduced.
    std::mt19937 random(1);
    const TRATTag good{'T', 'G', 0, {{"a", "1"}}, "data"};
    for (int round = 0; round < 500; ++round) {
        std::string noise(random() % 40, '\0');
        for (char& character : noise)
            character = "[{}]?=,^ab"[random() % 10];

        TReceiver receiver;
        receiver.Feed(Wire(noise + "x[T,G{}?a=1,data]"));  // the "x" takes a dangling escape
        ASSERT_FALSE(receiver.Frames.empty()) << noise;
        // Noise can contain complete frames of its own, so only the last frame is compared.
        ASSERT_EQ(receiver.Frames.back(), good) << noise;
    }
}

}  // namespace
}  // namespace orvan::RAT
