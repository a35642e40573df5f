#include "net/http/http_packet_detector.h"

#include <algorithm>

namespace orvan {
namespace {

constexpr auto RequestPatience = 30s;

}  // namespace

platform::TTimeout GetRequestPatience() {
    return platform::LongWait(RequestPatience);
}

THttpPacketDetector::TPending THttpPacketDetector::Fresh() const {
    TPending pending;
    if (ResponsesEndAtClose)
        pending.Message.AwaitClose();
    return pending;
}

// A header that has stalled gives way to a piece that begins a new message, and so does what cannot become one.
// Only a whole start line, with its version, begins anew: a header line may be cut before a method's word ("X: GET
// me"). A request line that has both its blanks can take no further blank before its line end, and so gives way to
// any known start, whose word ends with one ("GET /a HTT", then "GET /b HTTP/1.1"). Once a header is whole, what
// follows is the body it announced, whatever it looks like, for a body may quote a request.
bool THttpPacketDetector::BeginsAnew(const THttpIncoming& pending, std::string_view bytes) {
    const std::string& held = pending.GetData();
    if (held.empty() || pending.GetDecodeState() != TDecodeState::HeaderPending)
        return false;
    if (THttpIncoming::IsRequestLineBeforeVersion(held))
        return THttpIncoming::HasKnownStart(bytes);
    return THttpIncoming::HasStartLine(bytes) ||
           (!THttpIncoming::MayBeStart(held) && THttpIncoming::HasKnownStart(bytes));
}

TDetectedPacket THttpPacketDetector::Process(TSocket socket, std::string_view bytes) {
    TPending& pending = Packets.try_emplace(socket, Fresh()).first->second;
    if (BeginsAnew(pending.Message, bytes))
        pending = Fresh();
    // Some clients end a body with a line end that its length does not count.
    if (pending.Message.GetData().empty())
        bytes.remove_prefix(std::min(bytes.size(), bytes.find_first_not_of("\r\n")));
    pending.Message.AppendData(bytes);

    TDetectedPacket packet{.State = Judge(socket, pending)};
    if (packet.State == TPacketState::Complete || packet.State == TPacketState::Refused)
        packet.Message = std::move(pending.Message);
    if (packet.State != TPacketState::Incomplete)
        DeletePacket(socket);
    return packet;
}

TDetectedPacket THttpPacketDetector::Close(TSocket socket) {
    TDetectedPacket packet;
    if (const auto found = Packets.find(socket); found != Packets.end()) {
        if (found->second.Message.EndAtClose())
            packet = {.State = TPacketState::Complete, .Message = std::move(found->second.Message)};
        Packets.erase(found);
    }
    return packet;
}

std::string_view THttpPacketDetector::GetPending(TSocket socket) const {
    const auto found = Packets.find(socket);
    return found == Packets.end() ? std::string_view() : found->second.Message.GetData();
}

TPacketState THttpPacketDetector::Judge(TSocket socket, TPending& pending) const {
    const THttpIncoming& message = pending.Message;
    const TDecodeState state = message.GetDecodeState();
    if (state == TDecodeState::HeaderPending)
        return message.GetData().size() < MaxHeaderSize ? TPacketState::Incomplete : TPacketState::Refused;
    if (state == TDecodeState::UnknownStart)
        return TPacketState::Dropped;
    if (state == TDecodeState::BadLength || state == TDecodeState::BadStatus || state == TDecodeState::BadChunk ||
        state == TDecodeState::BadCoding || message.GetHeaderLength() > MaxHeaderSize)
        return TPacketState::Refused;

    const size_t size = std::max(message.GetData().size(), message.GetHeaderLength() + message.GetContentLength());
    if (size > MaxUploadSize)
        return TPacketState::Refused;
    if (size > SizeLimit && !pending.IsUpload) {
        pending.IsUpload = AllowsUpload && AllowsUpload(message, socket);
        if (!pending.IsUpload)
            return TPacketState::Refused;
    }
    return state == TDecodeState::Complete ? TPacketState::Complete : TPacketState::Incomplete;
}

}  // namespace orvan
