/*
 * Checks both directions of the frame code: EncodeFrame by its exact header bytes,
 * TWebSocketReader by appending bytes and calling Next until it has no message left.
 */
#include "net/web/websocket.h"

#include <gmock/gmock.h>

#include "support/noise.h"

namespace orvan {
namespace {

using namespace std::string_literals;

TEST(WebSocket, LengthsTakeTheShortestForm) {
    // Up to 125 the length fits the second byte, up to 65535 it takes two more, and beyond that
    // eight: 70000 is 0x11170.
    const std::pair<size_t, std::string> cases[] = {{125, "\x81\x7D"},
                                                    {126, "\x81\x7E\x00\x7E"s},
                                                    {65535, "\x81\x7E\xFF\xFF"},
                                                    {70000, "\x81\x7F\0\0\0\0\0\x01\x11\x70"s}};
    for (const auto& [size, header] : cases)
        EXPECT_TRUE(EncodeFrame(TOpcode::Text, std::string(size, 'x')) == header + std::string(size, 'x')) << size;
}

TEST(WebSocket, TheSameMessagesArriveWhereverTheBytesAreCut) {
    const std::string large = test::Noise(70'000);
    // The first two are examples of RFC 6455: a masked text, and one in fragments (here around a ping).
    const std::string bytes = "\x81\x85\x37\xfa\x21\x3d\x7f\x9f\x4d\x51\x58"s + "\x01\x03Hel" + "\x89\x00"s +
                              "\x80\x02lo" + EncodeFrame(TOpcode::Text, large);
    // Single bytes cut through headers and masks; the largest step delivers everything at once.
    for (const size_t step : {1, 3, 2048, 100'000}) {
        TWebSocketReader reader;
        std::vector<std::string> messages;
        for (size_t start = 0; start < bytes.size(); start += step) {
            reader.Append(bytes.substr(start, step));
            // One block can complete several messages. The ping comes out before the text whose
            // fragments surround it.
            while (const auto message = reader.Next())
                messages.push_back(message->Opcode == TOpcode::Ping ? "ping" : message->Payload);
        }
        EXPECT_TRUE(messages == (std::vector<std::string>{"Hello", "ping", "Hello", large})) << step;
    }
}

TEST(WebSocket, AnOversizedMessageFailsAtItsHeader) {
    const std::string tenMegabytes = "\x7F\0\0\0\0\0\xA0\0\0"s;
    // The first length is the largest that eight bytes can hold. The second message announces 10
    // MB and then 10 MB more in its next fragment, so the sum counts too. No payload follows the
    // last header.
    for (const std::string& bytes : {"\x81\x7F"s + std::string(8, '\xFF'),
                                     "\x01" + tenMegabytes + std::string(10 << 20, 'x') + "\x80" + tenMegabytes}) {
        TWebSocketReader reader;
        reader.Append(bytes);
        EXPECT_FALSE(reader.Next());
        EXPECT_TRUE(reader.HasFailed());
    }
}

}  // namespace
}  // namespace orvan
