/*
 * Pins how packet templates are checked, matched against incoming packets and used to build
 * outgoing ones, and how a packet is printed for the log. A template is a list of numbers: a byte
 * stands for itself, larger values such as 260 are tokens, -2 opens a parameter and -1 ends the
 * list. `Packet` turns short texts into the character sequences that an incoming template measures
 * and takes apart.
 */
#include <gtest/gtest.h>

#include <array>

#include "base/exception.h"
#include "model/packet_log.h"
#include "model/packet_template.h"

namespace orvan {
namespace {

using TFit = TIncomingTemplate::TFit;

/// "<" and ">" stand for the start and end tokens, and "|" for the separator.
TLogicalPacket Packet(std::string_view text) {
    TLogicalPacket packet;
    for (const char character : text) {
        // The position among the three signs is the index into the array, so "|" at 2 becomes 278.
        // Other characters go in as plain bytes.
        if (const size_t token = std::string_view("<>|").find(character); token != std::string_view::npos)
            packet.AppendCharacter(std::array{260, 261, 278}[token]);
        else
            packet.AppendBytes({&character, 1});
    }
    return packet;
}

TEST(PacketTemplate, OnlyWellFormedListsAreValid) {
    // After -2 comes the parameter's length, 0 for a variable one. An incoming list then needs a
    // count of end characters and that many of them, so a 3 before only 278 and 261 is invalid
    // there, while an outgoing list takes the 3 as a byte to send.
    const struct {
        std::vector<int> Codes;
        bool Incoming, Outgoing;
    } cases[] = {
        {{0, 255, 260, 279, -1}, true, true},
        {{-2, 0, -1}, false, true},
        {{-2, 0, 2, 278, 261, -1}, true, true},
        {{-2, 0, 3, 278, 261, -1}, false, true},
        {{-2, 0, 1, -2, 0, -1}, false, true},
        {{}, false, false},
        {{-1}, false, false},
        {{65}, false, false},
        {{65, -1, 66, -1}, false, false},
        {{256, -1}, false, false},
        {{280, 0, 0, -1}, false, false},
        {{-2, -1}, false, false},
        {{-2, -5, 0, -1}, false, false},
    };
    for (const auto& [codes, incoming, outgoing] : cases) {
        EXPECT_EQ(TIncomingTemplate("t", codes).IsValid(), incoming) << testing::PrintToString(codes);
        EXPECT_EQ(TOutgoingTemplate("t", codes).IsValid(), outgoing) << testing::PrintToString(codes);
    }
}

TEST(PacketTemplate, MatchesAndExtractsParameters) {
    // Two characters, a variable parameter that ends at "|" or ";", and one that ends with the packet.
    const TIncomingTemplate layout("t", {260, -2, 2, 0, -2, 0, 2, 278, ';', -2, 0, 1, 261, -1});
    // Rows without a length or parameters expect 0 and no value. In the third row only the first
    // "|" ends a parameter; the second lies inside the last one and comes out as the byte 0x16,
    // which is 278 less 256.
    const struct {
        std::string_view Text;
        TFit Fit;
        size_t Length;
        std::optional<TParameters> Parameters;
    } cases[] = {
        {"<GIroom|name>", TFit::Complete, 13, TParameters{"GI", "room", "name"}},
        {"<GI;>next", TFit::Complete, 5, TParameters{"GI", "", ""}},
        {"<GIa|b|c>", TFit::Complete, 9,
         TParameters{"GI", "a",
                     "b\x16"
                     "c"}},
        {"<\xff\xfe\xff|\xfe>", TFit::Complete, 7, TParameters{"\xff\xfe", "\xff", "\xfe"}},
        {"<G", TFit::Partial},
        {"<GIroom>", TFit::Partial},
        {"x<GI|>", TFit::Mismatch},
    };
    for (const auto& [text, fit, length, parameters] : cases) {
        const auto match = layout.Match(Packet(text).Characters);
        EXPECT_EQ(match.Fit, fit) << text;
        EXPECT_EQ(match.Length, length) << text;
        EXPECT_EQ(layout.ExtractParameters(Packet(text)), parameters) << text;
    }
}

TEST(PacketTemplate, BuildsAnyBytesOrSaysWhyNot) {
    const TOutgoingTemplate layout("answer", {260, -2, 2, 278, -2, 0, 261, -1});
    // The explicit length keeps the leading zero byte, at which a C string would end.
    const std::string binary("\0\xff\x02", 3);
    std::string error;

    const auto packet = layout.Build({"OK", binary}, error);
    ASSERT_TRUE(packet);
    EXPECT_EQ(packet->Characters, (std::vector{260, int{'O'}, int{'K'}, 278, 0, 255, 2, 261}));
    EXPECT_EQ(packet->Template, &layout);

    EXPECT_FALSE(layout.Build({"OK"}, error));
    EXPECT_EQ(error, "packet type 'answer' could not be send because too few parameters were given.");
    EXPECT_FALSE(layout.Build({"OKAY", ""}, error));
    EXPECT_FALSE(TOutgoingTemplate("bad", {300, -1}).Build({}, error));
    EXPECT_EQ(error, "packet type 'bad' could not be send because template not defined correctly.");
    EXPECT_THROW(TParameters{"one"}.Get(1), TMyException);
}

TEST(PacketLog, ShowsAPacketOnOneBoundedLine) {
    EXPECT_EQ(TLogPacket::Format("Hi\r\n\xe4", "greeting"), "packet 'greeting' (5 bytes): 48 69 0D 0A E4 | Hi...");
    // In hex alone a megabyte would take over 2,000,000 characters, and as text over 1,000,000, so
    // both parts have to be cut.
    EXPECT_LT(TLogPacket::Format(std::string(1 << 20, 'x'), "long").size(), 300'000u);
}

}  // namespace
}  // namespace orvan
