#pragma once

#include <functional>
#include <map>
#include <string_view>

#include "net/http/http_incoming.h"
#include "platform/clock.h"
#include "platform/socket_types.h"

namespace orvan {

enum class TPacketState {
    Incomplete = 0,  ///< The bytes are kept; wait for more.
    Complete = 1,    ///< The message is handed out, decoded.
    Dropped = 2,     ///< A whole header that is not HTTP was dropped; the connection can go on.
    Refused = 3,     ///< Too large, or of an impossible length. The owner must close the connection.
};

/// How long a server gives a client for each whole request: from the connect, or from the end of the answer before.
/// An unfinished header or an idle keep-alive is closed then.
platform::TTimeout GetRequestPatience();

struct TDetectedPacket {
    TPacketState State = TPacketState::Incomplete;
    THttpIncoming Message{};  ///< Empty unless complete or refused.
};

/// Joins the pieces that arrive on each socket into HTTP messages. It has no lock: use it from one thread.
class THttpPacketDetector {
public:
    static constexpr size_t MaxHeaderSize = size_t{64} << 10;
    static constexpr size_t MaxMessageSize = size_t{16} << 20;
    static constexpr size_t MaxUploadSize = size_t{256} << 20;

    /// Sees the header of a message beyond the size limit, once. True allows it `MaxUploadSize`.
    using TUploadTest = std::function<bool(const THttpIncoming& header, TSocket socket)>;

    explicit THttpPacketDetector(TUploadTest allowsUpload = {}, size_t sizeLimit = MaxMessageSize)
        : AllowsUpload(std::move(allowsUpload)), SizeLimit(sizeLimit) {}

    /// For a client: a response with neither a Content-Length nor chunks ends with its connection (see `Close`).
    void EndResponsesAtClose() { ResponsesEndAtClose = true; }

    /// Adds a piece to what the socket has pending. Unless the result is `Incomplete`, nothing stays pending.
    TDetectedPacket Process(TSocket socket, std::string_view bytes);

    /// The connection has ended: forgets what it has pending, and hands out a response that its end completes.
    TDetectedPacket Close(TSocket socket);

    /// Valid until the next change.
    std::string_view GetPending(TSocket socket) const;

    /// Forgets what a socket has pending. The owner calls it when the connection ends.
    void DeletePacket(TSocket socket) { Packets.erase(socket); }
    void Clear() { Packets.clear(); }

private:
    struct TPending {
        THttpIncoming Message{};
        bool IsUpload = false;
    };

    static bool BeginsAnew(const THttpIncoming& pending, std::string_view bytes);
    TPacketState Judge(TSocket socket, TPending& pending) const;
    TPending Fresh() const;

    TUploadTest AllowsUpload;
    size_t SizeLimit;
    bool ResponsesEndAtClose = false;
    std::map<TSocket, TPending> Packets;
};

}  // namespace orvan
