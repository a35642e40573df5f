// The bytes of one connection to the web server or the SOAP server, or from the PMS.

#include <optional>
#include <tuple>

#include "fuzz/fuzz.h"
#include "net/http/http_packet_detector.h"

namespace orvan::fuzz {
namespace {

constexpr TSocket Socket = 1;
/// Small enough for an input to pass it.
constexpr size_t SizeLimit = 512;

auto HeaderOf(const THttpIncoming& message) {
    return std::tuple(message.GetDecodeState(), message.GetMethod(), message.GetStatusCode(), message.GetUrl(),
                      message.GetQuery(), message.GetHeader("Cookie:"), message.IsChunked(),
                      message.IsConnectionClose(), message.GetHeaderLength());
}

auto BodyOf(const THttpIncoming& message) {
    return std::tuple(message.GetContentLength(), message.GetBody(), message.GetRawBody());
}

/// The first message of the connection, unless a refusal comes before it. Only a PUT may be an upload.
std::optional<THttpIncoming> Detect(const TPieces& pieces) {
    const auto isUpload = [](const THttpIncoming& header, TSocket) { return header.GetMethod() == THttpMethod::Put; };
    THttpPacketDetector detector(isUpload, SizeLimit);
    std::optional<THttpIncoming> first;
    for (const std::string_view piece : pieces) {
        const auto [state, message] = detector.Process(Socket, piece);
        Require(state == TPacketState::Incomplete || detector.GetPending(Socket).empty(), "a verdict leaves nothing");
        if (state == TPacketState::Refused)
            break;
        if (state != TPacketState::Complete)
            continue;
        Require(message.GetRawBody().size() == message.GetContentLength(), "a complete message has its whole body");
        Require(message.GetData().size() <= SizeLimit || isUpload(message, Socket), "only an upload passes the limit");
        if (!first)
            first = message;
    }
    return first;
}

/// A stalled header gives way to a piece that begins with a whole start line, and so would this header; a request
/// line with both its blanks gives way to any known start, and so would this one if it had more blanks.
bool BeginsAnewInHeader(std::string_view input, const TPieces& pieces, size_t headerLength) {
    size_t offset = 0;
    for (const std::string_view piece : pieces) {
        if (offset > 0 && offset < headerLength &&
            (THttpIncoming::HasStartLine(piece) ||
             (THttpIncoming::IsRequestLineBeforeVersion(input.substr(0, offset)) &&
              THttpIncoming::HasKnownStart(piece))))
            return true;
        offset += piece.size();
    }
    return false;
}

}  // namespace

void Examine(std::string_view input) {
    const TPieces pieces = Cut(input);
    const THttpIncoming whole(input);
    THttpIncoming joined;
    for (const std::string_view piece : pieces)
        joined.AppendData(piece);
    Require(HeaderOf(joined) == HeaderOf(whole) && BodyOf(joined) == BodyOf(whole), "cuts do not change a message");

    const auto detected = Detect(pieces);
    if (THttpIncoming::HasKnownStart(input) && whole.GetDecodeState() == TDecodeState::Complete &&
        input.size() <= SizeLimit && !BeginsAnewInHeader(input, pieces, whole.GetHeaderLength()))
        Require(detected && HeaderOf(*detected) == HeaderOf(whole), "a whole message is detected however it is cut");
}

}  // namespace orvan::fuzz
