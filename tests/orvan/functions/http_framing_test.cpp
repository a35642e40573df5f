/*
 * Feeds bytes to FrameRequest the way a connection would and checks which packets come out, what
 * stays in the buffer and what is refused for its size; then checks the bytes of answers. The
 * fixture keeps one buffer across calls of Receive, cuts each frame off its front and turns
 * requests into text through the template of their packet. Respond goes the other way, from
 * parameters through a template to a packet and from there to bytes.
 */
#include "orvan/functions/http_framing.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>

#include "base/text/xstream.h"
#include "orvan/functions/http_templates.h"

namespace orvan {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using TKind = TRequestFrame::TKind;

/// The receiving end of a connection.
class HttpFraming : public ::testing::Test {
protected:
    /// The requests that these bytes complete, each as its template's name and its parameters, joined by "|".
    std::vector<std::string> Receive(std::string_view bytes) {
        std::vector<std::string> requests;
        Buffer += bytes;
        // Faulty frames are cut off like requests but leave no entry. Each kind except Incomplete
        // needs a Length above 0, or the same bytes would be framed again without end. The packet
        // is described after its bytes are erased, so it must not depend on them.
        for (auto frame = Frame(Buffer); frame.Kind != TKind::Incomplete; frame = Frame(Buffer)) {
            Buffer.erase(0, frame.Length);
            if (frame.Kind == TKind::Request)
                requests.push_back(Describe(frame.Packet));
        }
        return requests;
    }

    TRequestFrame Frame(std::string_view bytes) const { return FrameRequest(bytes, Templates); }

    static std::string Describe(const TLogicalPacket& packet) {
        // The cast holds because FrameRequest is given incoming templates only.
        const auto parameters = static_cast<const TIncomingTemplate*>(packet.Template)->ExtractParameters(packet);
        std::string text = packet.Name;
        for (size_t index = 0; index < parameters.value().Size(); ++index)
            text += '|' + parameters->Get(index);
        return text;
    }

    // Has to stand before Templates, which is copied from it when the fixture is constructed.
    const std::vector<TIncomingTemplate> Made = MakeRequestTemplates();
    const std::list<TIncomingTemplate> Templates{Made.begin(), Made.end()};
    std::string Buffer;
};

TEST_F(HttpFraming, ARequestBecomesThePacketOfItsFunction) {
    // In the second row the later Outlet wins, "Transaction :9" does not count as Transaction
    // because of the blank before its colon, and outlet 2 with source 3 becomes "2:3". The closing
    // 1 or 0 of the invoice functions comes from Expect: 1 for 204, 0 for 100-continue. Without a
    // Content-Length, the body sent to SearchProfiles is dropped as garbage.
    const std::pair<std::string_view, std::string_view> cases[] = {
        {"POST /FindReservationByRoom HTTP/1.1\r\nTransaction: 7\r\nOutlet:12\r\nContent-Length: 3\r\n\r\nA\xfc\n",
         "Function FindReservationByRoom|FindReservationByRoom| 7|12|A\xfc\n"},
        {"POST //CLOSEinvoice HTTP/1.0\r\n  TRANSACTION: AB\nTransactionSource:3\r\nOutlet:1\r\nOutlet:2\r\n"
         "Transaction :9\r\nExpect: 204\r\ncontent-length:\t+1 \r\n\r\nb",
         "Function CloseInvoice|CLOSEinvoice| ab|2:3|b|1"},
        {"POST /ReOpenInvoice HTTP/1.1\r\nExpect: 100-continue\r\nTransactionSource:\r\nContent-Length: 1\r\n\r\nb",
         "Function ReOpenInvoice|ReOpenInvoice|||b|0"},
        {"POST /Unknown HTTP/1.1\r\nContent-Length: 4\r\n\r\nPOST", "HTTP with body|Unknown|||POST"},
        {"POST / HTTP/1.1\r\n\r\n", "HTTP Header only|||"},
        {"POST /CloseInvoice HTTP/1.1\r\nContent-Length: 0\r\n\r\n", "HTTP Header only|CloseInvoice||"},
        {"POST /SearchProfiles HTTP/1.1\r\n\r\n<Body/>", "HTTP Header only|SearchProfiles||"},
        {"POST http://host/CloseInvoice HTTP/1.1\r\nTransaction:1\r\nContent-Length: 1\r\n\r\nb", "HTTP No post||1|"},
    };
    for (const auto& [bytes, packet] : cases) {
        EXPECT_THAT(Receive(bytes), ElementsAre(packet));
        // The rows share the buffer, so bytes left here would run into the next row.
        EXPECT_EQ(Buffer, "");
    }
}

TEST_F(HttpFraming, RequestsAreFoundAmongGarbageWhereverTheStreamIsCut) {
    const std::string_view stream =
        "xPOPPOSPOST /a HTTP/1.1\r\nContent-Length: 2\r\n\r\n12POST /b HTTP/1.1\r\n\r\nGET / HTTP/1.1\r\n\r\n"
        "POST /c HTTP/1.1\r\n\r\nxyz";
    // Goes from single bytes up to the whole stream at once. "POP" and "POS" begin like "POST", so
    // a false start must be given up without losing the P that opens the real one.
    for (size_t piece = 1; piece <= stream.size(); ++piece) {
        std::vector<std::string> requests;
        for (size_t start = 0; start < stream.size(); start += piece)
            std::ranges::move(Receive(stream.substr(start, piece)), std::back_inserter(requests));
        EXPECT_THAT(requests, ElementsAre("HTTP with body|a|||12", "HTTP Header only|b||", "HTTP Header only|c||"))
            << piece;
        EXPECT_THAT(Buffer, IsEmpty());
    }
}

TEST_F(HttpFraming, WhatBreaksALimitIsDroppedWhole) {
    const auto announce = [](std::string_view length) {
        return Concat("POST /\r\nContent-Length: ", length, "\r\n\r\nb");
    };
    // The largest length that is taken; with only one byte of the body there, the request waits
    // for the rest.
    EXPECT_EQ(Frame(announce("16777216")).Kind, TKind::Incomplete);
    // A length with a rest would cut the body anywhere, or take the next request for its rest.
    for (const char* length : {"16777217", "-1", "4294967297", "18446744073709551617", "1x", "1 2"}) {
        // Cut to 32 bits 4294967297 would be 1, and so would 18446744073709551617 cut to 64 bits;
        // with the single byte b present, either would pass for a complete request.
        const TRequestFrame frame = Frame(announce(length));
        EXPECT_EQ(frame.Kind, TKind::BadContentLength) << length;
        EXPECT_EQ(frame.Length, announce(length).size());
    }

    // "POST /" has 6 bytes and the closing line ends 4, so this header comes to exactly
    // MaxRequestHeader, and one more "a" exceeds it. The last check has no end of header yet, but
    // is refused at once because none can follow within the limit.
    const std::string longest = "POST /" + std::string(MaxRequestHeader - 10, 'a');
    EXPECT_EQ(Frame(longest + "\r\n\r\n").Kind, TKind::Request);
    EXPECT_EQ(Frame(longest + "a\r\n\r\n").Kind, TKind::HeaderTooLong);
    EXPECT_EQ(Frame(longest + "aaaa").Kind, TKind::HeaderTooLong);
}

std::string Respond(std::string_view name, const TParameters& parameters) {
    const auto templates = MakeResponseTemplates();
    std::string error;
    const auto packet = std::ranges::find(templates, name, &TOutgoingTemplate::GetName)->Build(parameters, error);
    return ComposeResponse(packet.value()).value();
}

TEST(HttpResponse, HasTheBytesThatTillsExpect) {
    EXPECT_EQ(Respond(HttpTemplate::Ok, {"0", "7", "12"}),
              "HTTP/1.1 200 OK\r\nSuccess: 0\r\nTransaction: 7\r\nOutlet: 12\r\n\r\n");
    EXPECT_EQ(
        Respond(HttpTemplate::NoContentDuplicated, {"0", "7", "12:3"}),
        "HTTP/1.1 204 No Content\r\nSuccess: 0\r\nTransaction: 7\r\nDuplicated: 1\r\nTransactionSource: 3\r\n\r\n");
    // An origin with a colon yields TransactionSource, even for source 0, and one without yields
    // Outlet. Content-length counts bytes, so "a\xfc" has 2. Reservation 0, as in the next answer,
    // leaves its header out.
    EXPECT_EQ(Respond(HttpTemplate::WithBody, {"1022", "7", ":0", "4711", "a\xfc"}),
              "HTTP/1.1 200 OK\r\nSuccess: 1022\r\nTransaction: 7\r\nTransactionSource: 0\r\nReservation: 4711\r\n"
              "Content-length: 2\r\n\r\na\xfc");
    EXPECT_EQ(Respond(HttpTemplate::WithBody, {"0", "7", "1", "0", ""}),
              "HTTP/1.1 200 OK\r\nSuccess: 0\r\nTransaction: 7\r\nOutlet: 1\r\nContent-length: 0\r\n\r\n");
}

TEST(HttpResponse, IsNotMadeOfAMalformedPacket) {
    using namespace PacketToken;
    const std::vector<int> packets[] = {{},
                                        {Start},
                                        {Start, Separator, Separator},
                                        {'a', Separator, Separator, End},
                                        {Start, Separator, End},
                                        {Start, Separator, Separator, Separator, End},
                                        {Start, Separator, Ack, Separator, End}};
    for (const auto& characters : packets)
        EXPECT_EQ(ComposeResponse({.Characters = characters}), std::nullopt) << ::testing::PrintToString(characters);
}

}  // namespace
}  // namespace orvan
