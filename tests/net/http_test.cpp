/*
 * Pins the HTTP layer from both sides: the exact bytes that outgoing messages produce, how one
 * received message is parsed and decoded, and how a detector finds whole messages in the pieces
 * that sockets deliver. The detector keeps what is pending for each socket between calls of
 * `Process`, and its answer is a state, with the parsed message once that state is `Complete`.
 * Many tests therefore cut the same bytes at different places, or use one detector for several
 * cases in a row, to show that neither the cut nor an earlier message changes the result.
 */
#include <gtest/gtest.h>
#include <json/value.h>

#include <string>
#include <tuple>
#include <vector>

#include "base/exception.h"
#include "net/http/http_outgoing.h"
#include "net/http/http_packet_detector.h"

namespace orvan {
namespace {

using namespace std::literals;
using enum TPacketState;

// An arbitrary number: the detector is only fed texts here, and uses the number to tell
// connections apart.
constexpr TSocket Socket = 7;

// Replaces the one header that changes with the clock, so that whole messages can be compared. The
// message is a copy, and the caller's keeps its own date.
std::string Dated(HttpOutgoing message) {
    message.SetHeader("Date", "today");
    return message.Get();
}

// Takes the length as text, so that a case can also give one that is negative, too large or no
// number.
std::string PostHeader(const std::string& length) {
    return "POST /x HTTP/1.1\r\nContent-Length: " + length + "\r\n\r\n";
}

TEST(HttpOutgoing, FieldsLeaveInByteOrder) {
    // The headers leave sorted by name, not in the order in which they were set. The port follows
    // the host when it is 8080 and is left out when it is 80, and with an empty host the whole
    // Host line is missing.
    EXPECT_EQ(Dated(THttpOutgoingRequest::Soap("<a/>", "/pp_soap", "pms", 8080)),
              "POST /pp_soap HTTP/1.1\r\nConnection: close\r\nContent-Length: 4\r\n"
              "Content-Type: text/xml; charset=\"utf-8\"\r\nDate: today\r\nHost: pms:8080\r\n"
              "SOAPAction: \"/pp_soap\"\r\n\r\n<a/>");
    EXPECT_EQ(Dated(THttpOutgoingRequest(THttpMethod::Head, "/", "pms", 80)),
              "GET / HTTP/1.1\r\nConnection: close\r\nContent-Length: 0\r\nDate: today\r\nHost: pms\r\n\r\n");
    EXPECT_EQ(Dated(THttpOutgoingRequest(THttpMethod::Connect, "/kiv", "", 0)),
              "CONNECT /kiv HTTP/1.1\r\nConnection: close\r\nContent-Length: 0\r\nDate: today\r\n\r\n");

    Json::Value value;
    value["a"] = 1;
    THttpOutgoingResponse response(value, THttpStatus::ServiceUnavailable);
    // The total is beyond 32 bits and must come out uncut. The range has no effect on
    // Content-Length, which counts the 7 bytes of {"a":1}.
    response.SetContentRange(0, 99, 5'000'000'000);
    EXPECT_EQ(Dated(response),
              "HTTP/1.1 503 Service Unavailable\r\nAccept-Ranges: bytes\r\nConnection: close\r\nContent-Length: 7\r\n"
              "Content-Range: bytes 0-99/5000000000\r\nContent-Type: application/json; charset=\"utf-8\"\r\n"
              "Date: today\r\n\r\n{\"a\":1}");
    response.Clear();
    // A cleared response has nothing to send, and asking for its bytes throws instead of giving an
    // empty message.
    EXPECT_THROW(response.Get(), TMyException);
    // A status without a text of its own is given as a 500, number included.
    EXPECT_EQ(HttpStatusText(static_cast<THttpStatus>(302)), "500 Internal Server Error");
}

TEST(HttpOutgoing, TheDayIsPaddedWithABlank) {
    // Only the day is padded with a blank, which makes two blanks before the 5. Hours, minutes and
    // seconds are padded with zeros.
    EXPECT_EQ(HttpDate(std::chrono::sys_days(2026y / 12 / 5) + 9h + 3min + 7s), "Sat,  5 Dec 2026 09:03:07 GMT");
}

TEST(HttpIncoming, StartLines) {
    // Fields left out of a row expect an empty text or 0. An escape is decoded only with two hex
    // digits, so %41 becomes A while %4&, %zz and %-1 stay as they are. The second row shows that
    // decoding comes before the split: %3F turns into the question mark that starts the query.
    // 4294967496 is 2^32 + 200, which would pass for status 200 if it were cut to 32 bits.
    const struct {
        std::string Line;
        THttpMethod Method;
        std::string Url;
        std::string Query;
        int Status;
    } cases[] = {
        {"GET /a%20b+c?x=%41%4&y=%zz?%-1 HTTP/1.1", THttpMethod::Get, "/a b c", "x=A%4&y=%zz?%-1"},
        {"DELETE /a%3Fb HTTP/1.1", THttpMethod::Delete, "/a", "b"},
        {"GET /no-version", THttpMethod::Get},
        {"M-SEARCH * HTTP/1.1", THttpMethod::MSearch},
        {"HTTP/1.0 404 Not Found", THttpMethod::Response, "", "", 404},
        {"HTTP/1.1 200", THttpMethod::Response, "", "", 200},
        {"HTTP/1.1 4294967496 OK", THttpMethod::Response},
        {"HTTP/1.1 200x OK", THttpMethod::Response},
        {"HTTP/1.1 OK", THttpMethod::Response},
        {"get / HTTP/1.1", THttpMethod::None},
    };
    for (const auto& expected : cases) {
        const THttpIncoming message(expected.Line + "\r\n\r\n");
        EXPECT_EQ(message.GetMethod(), expected.Method) << expected.Line;
        EXPECT_EQ(message.GetUrl(), expected.Url);
        EXPECT_EQ(message.GetQuery(), expected.Query);
        EXPECT_EQ(message.GetStatusCode(), expected.Status);
    }
}

TEST(HttpIncoming, Bodies) {
    const THttpIncoming surplus(PostHeader(" 3 ") + "abcde");
    // The value loses the blanks around it, and the name is found in any case and with a colon at
    // its end.
    EXPECT_EQ(surplus.GetHeader("content-LENGTH:"), "3");
    // The two getters end at different places. `GetRawBody` stops at the declared length and keeps
    // zero bytes, while `GetBody` stops at the first zero byte and here includes the surplus.
    EXPECT_EQ(surplus.GetBody(), "abcde");
    EXPECT_EQ(surplus.GetRawBody(), "abc");
    EXPECT_EQ(THttpIncoming(PostHeader("3") + "a\0c"s).GetBody(), "a");
    // A length that is no number counts as none of the body, unlike a missing length in a
    // response, which takes all that follows.
    EXPECT_EQ(THttpIncoming(PostHeader("none") + "abc").GetBody(), "");
    EXPECT_EQ(THttpIncoming("HTTP/1.1 200 OK\r\n\r\nall of it").GetBody(), "all of it");
}

TEST(HttpIncoming, ALengthThatDiffersFromTheBodyIsReported) {
    // In the third row the text ends at the zero byte, hence strlen 2. Allocated are all 43 bytes,
    // 39 of header and 4 of body, and the header length of 35 leaves out the four bytes of the
    // closing line ends. A length of 0, one that is no number, a missing one and a header cut
    // short report nothing.
    const std::pair<std::string, std::string> cases[] = {
        {PostHeader("3") + "abc", ""},
        {PostHeader("3") + "abc\r\n", "HTML Decode suspected, Content-length overload\n"},
        {PostHeader("9") + "ab\0c"s,
         "HTML Decode failed, Content-length: 9 strlen: 2 allocated: 43 header-length: 35\n"},
        {PostHeader("0") + "abc", ""},
        {PostHeader("none") + "abc", ""},
        {"HTTP/1.1 200 OK\r\n\r\nall of it", ""},
        {PostHeader("3").substr(0, 30), ""},
    };
    for (const auto& [bytes, report] : cases) {
        // Capturing starts anew for each case, since fetching the text ends it.
        testing::internal::CaptureStderr();
        THttpIncoming(bytes).ReportLength();
        EXPECT_EQ(testing::internal::GetCapturedStderr(), report) << bytes;
    }
}

TEST(HttpPacketDetector, TheSameMessageArrivesWhereverItIsCut) {
    // The body holds what a careless search would stop at: zero bytes, a method name, the end of a
    // header and a whole request. The literals need their `s` suffix, or they would end at the
    // first zero byte.
    const std::string body = "\0DELETE FROM x\r\n\r\nPOST / HTTP/1.1\r\n\r\n\0"s;
    const std::string chunks = "3\r\na\0c\r\n0\r\n\r\n"s;
    const std::tuple<std::string, std::string, std::string> cases[] = {
        {"POST /x HTTP/1.1\r\nX: GET me\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n", body, body},
        {"PUT /x HTTP/1.1\r\nTransfer-Encoding: Chunked\r\nX: 0\r\n\r\n", chunks, "a\0c"s},
    };
    THttpPacketDetector detector;
    for (const auto& [header, content, decoded] : cases) {
        const std::string text = header + content;
        for (size_t first = 1; first < text.size(); ++first) {
            // Starting at `first` includes an empty middle piece, which must change nothing. The
            // last piece has at least one byte, so the message cannot be complete before it.
            for (size_t second = first; second < text.size(); ++second) {
                ASSERT_EQ(detector.Process(Socket, text.substr(0, first)).State, Incomplete);
                // A whole message on another socket between two pieces shows that pending bytes
                // are kept apart by socket.
                ASSERT_EQ(detector.Process(Socket + 1, "GET /other HTTP/1.1\r\n\r\n").State, Complete);
                ASSERT_EQ(detector.Process(Socket, text.substr(first, second - first)).State, Incomplete);
                const TDetectedPacket packet = detector.Process(Socket, text.substr(second));
                ASSERT_EQ(packet.State, Complete);
                ASSERT_EQ(packet.Message.GetRawBody(), decoded);
            }
        }
    }
}

TEST(HttpPacketDetector, AStalledHeaderGivesWayToANewMessage) {
    // What is pending, then the pieces that follow it, and the URL (or status) of the message they give.
    const std::tuple<std::string, std::vector<std::string>, std::string> cases[] = {
        {"GET /a HTT", {"GET /b HTTP/1.1\r\n\r\n"}, "/b"},
        {"POST /a HTTP/1.1\r\nContent-Le", {"GET /b HTTP/1.0\r\n\r\n"}, "/b"},
        {"GET /a HTT", {"POST /b HTTP/1.1\r\nContent-Length: 2\r\n", "\r\nok"}, "/b"},
        {"GET /a HTTP/1.1\r\nHost: x", {"HTTP/1.1 204 No Content\r\n\r\n"}, "204"},
        {"GET /a HTT", {"GET /b HTTP/1.1", "\r\n\r\n"}, "/b"},
        {"GET /a HTT", {"GET /b HT", "TP/1.1\r\n\r\n"}, "/b"},
        {"GET /a HTTP/1.1", {"\r\n\r\n"}, "/a"},
        {"GET /a", {"GET HTTP/1.1\r\n\r\n"}, "/aGET"},
        // A header cut before a word that begins a method goes on, and so does a body that quotes a request.
        {"GET /a HTTP/1.1\r\nX: ", {"GET me\r\n\r\n"}, "/a"},
        {"GET /a HTTP/1.1\r\nX: ", {"GET /b\r\n\r\n"}, "/a"},
        {"POST /a HTTP/1.1\r\nContent-Length: 19\r\n\r\n", {"GET /b HTTP/1.1\r\n\r\n"}, "/a"},
    };
    THttpPacketDetector detector;
    for (const auto& [pending, pieces, wanted] : cases) {
        ASSERT_EQ(detector.Process(Socket, pending).State, Incomplete) << pending;
        TDetectedPacket packet;
        for (const std::string& piece : pieces)
            packet = detector.Process(Socket, piece);
        ASSERT_EQ(packet.State, Complete) << pending;
        const THttpIncoming& message = packet.Message;
        // A request has status 0, so the URL is compared for requests and the number for
        // responses.
        EXPECT_EQ(message.GetStatusCode() ? std::to_string(message.GetStatusCode()) : message.GetUrl(), wanted)
            << pending;
    }
}

TEST(HttpIncoming, AChunkedBodyIsTakenOutOfItsChunksOnceItsTrailerHasEnded) {
    const std::string head = "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n";
    // Sizes are hexadecimal, so "A" announces ten bytes, and a blank or an extension after the
    // size is passed over. Data is counted and not searched, as in the third row, where it looks
    // like a last chunk. After the 0 chunk the body can be read already, but the message stays
    // pending until an empty line ends the trailer. 100000000 is 2^32 and would become 0 if it
    // were cut to 32 bits.
    const std::tuple<std::string, TDecodeState, std::string> cases[] = {
        {"5\r\nHello\r\n7;name=x\r\n, world\r\n0\r\n\r\n", TDecodeState::Complete, "Hello, world"},
        {"A \r\n0123456789\r\n0\r\nExpires: never\r\nX: 1\r\n\r\n", TDecodeState::Complete, "0123456789"},
        {"3\r\n0\r\n\r\n0\r\n\r\n", TDecodeState::Complete, "0\r\n"},
        {"5\r\nHello\r\n0\r\n", TDecodeState::BodyPending, "Hello"},
        {"5\r\nHello\r\n0\r\nExpires: never\r\n", TDecodeState::BodyPending, "Hello"},
        {"5\r\nHel", TDecodeState::BodyPending, ""},
        {"5\r\nHello!\r\n0\r\n\r\n", TDecodeState::BadChunk, ""},
        {"x\r\nHello\r\n0\r\n\r\n", TDecodeState::BadChunk, ""},
        {"-5\r\nHello\r\n0\r\n\r\n", TDecodeState::BadChunk, ""},
        {"100000000\r\n", TDecodeState::BadChunk, ""},
        {std::string(2000, '1'), TDecodeState::BadChunk, ""},
    };
    for (const auto& [chunks, state, body] : cases) {
        const THttpIncoming message(head + chunks);
        EXPECT_EQ(message.GetDecodeState(), state) << chunks;
        EXPECT_EQ(message.GetRawBody(), body) << chunks;
        EXPECT_EQ(message.GetBody(), body.substr(0, body.find('\0'))) << chunks;
    }
}

TEST(HttpPacketDetector, AResponseWithoutALengthEndsWithItsConnectionWhereTheOwnerSaysSo) {
    const std::string response = "HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n";
    THttpPacketDetector detector;
    // Without this call a response that names no length is complete as soon as its header is, with
    // whatever has arrived by then, as the detector at the end of this test shows.
    detector.EndResponsesAtClose();
    EXPECT_EQ(detector.Process(Socket, response).State, Incomplete);
    EXPECT_EQ(detector.Process(Socket, "<a>late</a>").State, Incomplete);
    // Closing is what completes the message, and it also empties what was pending, so the next
    // messages on this number start clean.
    TDetectedPacket packet = detector.Close(Socket);
    EXPECT_EQ(packet.State, Complete);
    EXPECT_EQ(packet.Message.GetBody(), "<a>late</a>");
    EXPECT_EQ(detector.GetPending(Socket), "");

    // With a length, or as a request, nothing waits for the close; a header that is not whole is no response.
    EXPECT_EQ(detector.Process(Socket, "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nab").State, Complete);
    EXPECT_EQ(detector.Process(Socket, "POST / HTTP/1.1\r\n\r\nab").State, Complete);
    EXPECT_EQ(detector.Process(Socket, "HTTP/1.1 200 OK\r\n").State, Incomplete);
    EXPECT_EQ(detector.Close(Socket).State, Incomplete);

    THttpPacketDetector server;
    EXPECT_EQ(server.Process(Socket, response + "all of it").Message.GetBody(), "all of it");
}

TEST(HttpPacketDetector, AnInterimResponseIsPassedOverAndABodilessOneEndsAtItsHeader) {
    const std::string answer = "HTTP/1.1 200 OK\r\nContent-Length: 4\r\n\r\n<a/>";
    const std::string cont = "HTTP/1.1 100 Continue\r\n\r\n";
    // The answer and what is left after the interim ones, cut anywhere.
    const std::tuple<std::string, int, std::string> cases[] = {
        {cont + answer, 200, "<a/>"},
        {cont + "HTTP/1.1 102 Processing\r\nX: 1\r\n\r\n" + cont + answer, 200, "<a/>"},
        {"HTTP/1.1 204 No Content\r\nConnection: keep-alive\r\n\r\n", 204, ""},
        {"HTTP/1.1 304 Not Modified\r\nContent-Length: 10\r\n\r\n", 304, ""},
        {cont + "HTTP/1.1 204 No Content\r\n\r\n", 204, ""},
    };
    for (const auto& [bytes, status, body] : cases) {
        for (size_t cut = 1; cut < bytes.size(); ++cut) {
            THttpPacketDetector detector;
            detector.EndResponsesAtClose();
            // A cut right behind an interim response is incomplete too: that response is dropped
            // silently and never handed to the caller.
            EXPECT_EQ(detector.Process(Socket, bytes.substr(0, cut)).State, Incomplete) << bytes << cut;
            const TDetectedPacket packet = detector.Process(Socket, bytes.substr(cut));
            ASSERT_EQ(packet.State, Complete) << bytes << cut;
            EXPECT_EQ(packet.Message.GetStatusCode(), status);
            EXPECT_EQ(packet.Message.GetBody(), body);
        }
    }
}

TEST(HttpIncoming, TheLastTransferCodingDecidesAndOneThatCannotBeUndoneIsRefused) {
    const std::string chunks = "3\r\nabc\r\n0\r\n\r\n";
    // The chunks can be undone only when "chunked" stands once, last, and with nothing but
    // "identity" before it. "identity" alone leaves the body as it came, chunk sizes and all.
    const std::tuple<std::string, TDecodeState, std::string> cases[] = {
        {"chunked", TDecodeState::Complete, "abc"},           {"Chunked", TDecodeState::Complete, "abc"},
        {"identity, chunked", TDecodeState::Complete, "abc"}, {"identity", TDecodeState::Complete, chunks},
        {"gzip, chunked", TDecodeState::BadCoding, ""},       {"chunked, gzip", TDecodeState::BadCoding, ""},
        {"chunked, chunked", TDecodeState::BadCoding, ""},    {"compress", TDecodeState::BadCoding, ""},
    };
    for (const auto& [coding, state, body] : cases) {
        const THttpIncoming message("POST /pp_soap HTTP/1.1\r\nTransfer-Encoding: " + coding + "\r\n\r\n" + chunks);
        EXPECT_EQ(message.GetDecodeState(), state) << coding;
        EXPECT_EQ(state == TDecodeState::Complete ? message.GetBody() : "", body) << coding;
    }
    THttpPacketDetector detector;
    // The header alone is enough to refuse, so no body is collected that could not be decoded.
    EXPECT_EQ(detector.Process(Socket, "POST / HTTP/1.1\r\nTransfer-Encoding: gzip, chunked\r\n\r\n").State, Refused);
}

TEST(HttpPacketDetector, BadInputLeavesNothingBehind) {
    // The large lengths are chosen for what they would wrap to: 4294967296 is 2^32 and would
    // become 0, 18446744073709551617 is 2^64 + 1 and would become 1. 16777216 is 16 MiB, already
    // too much without the owner's consent, and the chunk size 1000000 is the same number in hex.
    // A header of 70,000 bytes is refused whether or not its end has arrived.
    const std::pair<std::string, TPacketState> cases[] = {
        {"XYZ / HTTP/1.1\r\n\r\n", Dropped},
        {"noise", Incomplete},
        {"\r\n\r\n", Incomplete},
        {PostHeader("-1"), Refused},
        {PostHeader("4294967296"), Refused},
        {PostHeader("18446744073709551617"), Refused},
        {PostHeader("16777216"), Refused},
        {PostHeader("10x"), Refused},
        {PostHeader("1 0"), Refused},
        {"HTTP/1.1 4294967496 OK\r\n\r\n", Refused},
        {"HTTP/1.1 20 OK\r\nContent-Length: 0\r\n\r\n", Refused},
        {"HTTP/1.1 -200 OK\r\n\r\n", Refused},
        {"GET /" + std::string(70'000, 'x'), Refused},
        {"GET /" + std::string(70'000, 'x') + " HTTP/1.1\r\n\r\n", Refused},
        {"PUT / HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n" + std::string(16 << 20, 'x'), Refused},
        {"PUT / HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n1000000\r\n" + std::string(16 << 20, 'x'), Refused},
        {"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n2\r\nabc\r\n", Refused},
    };
    THttpPacketDetector detector;
    for (const auto& [bytes, state] : cases) {
        EXPECT_EQ(detector.Process(Socket, bytes).State, state) << bytes.substr(0, 60);
        // The same detector and socket go on after each case, so anything left over would spoil
        // this request.
        EXPECT_EQ(detector.Process(Socket, "GET /next HTTP/1.1\r\n\r\n").Message.GetUrl(), "/next");
    }
}

TEST(HttpPacketDetector, AnOwnerThatHasSeenTheHeaderMayAllowAnUpload) {
    int asked = 0;
    // Asked about a body above the usual limit, with the header parsed and the body still to come.
    // It has to let this URL through on this socket only, for the refusal further down.
    THttpPacketDetector detector([&](const THttpIncoming& header, TSocket socket) {
        ++asked;
        return header.GetUrl() == "/x" && socket == Socket;
    });
    const std::string piece(2000, 'x');
    TPacketState state = detector.Process(Socket, PostHeader("20000000")).State;
    int pieces = 0;
    // 20,000,000 bytes in pieces of 2,000 make 10,000 calls, the last of which completes the
    // message and is counted too. One question for all of them shows that the answer is
    // remembered.
    for (; state == Incomplete; ++pieces)
        state = detector.Process(Socket, piece).State;
    EXPECT_EQ(state, Complete);
    EXPECT_EQ(pieces, 10'000);
    EXPECT_EQ(asked, 1);

    EXPECT_EQ(detector.Process(Socket + 1, PostHeader("20000000")).State, Refused);
    // Consent has a ceiling of its own: here the owner would agree, and the length is still
    // refused.
    EXPECT_EQ(detector.Process(Socket, PostHeader("300000000")).State, Refused);
}

}  // namespace
}  // namespace orvan
