#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace orvan {

enum class TOpcode : uint8_t { Continuation = 0, Text = 1, Binary = 2, Close = 8, Ping = 9, Pong = 10 };

/// The Sec-WebSocket-Accept value that answers a client's key.
std::string WebSocketAcceptValue(std::string_view key);

/// One final, unmasked frame, as a server sends it.
std::string EncodeFrame(TOpcode opcode, std::string_view payload);

struct TWebSocketMessage {
    TOpcode Opcode = TOpcode::Text;
    std::string Payload;
};

/// Cuts the bytes of one connection into frames, unmasks them and joins the fragments of a message.
class TWebSocketReader {
public:
    static constexpr size_t MaxMessageSize = size_t{16} << 20;

    void Append(std::string_view bytes);
    /// The next whole message or control frame; nothing while bytes are missing.
    std::optional<TWebSocketMessage> Next();
    /// True once a message was too large. Nothing more is read then.
    bool HasFailed() const { return Failed; }

private:
    struct TFrame {
        TWebSocketMessage Content;
        bool Final = true;
    };

    std::optional<TFrame> DecodeFrame();

    std::string Buffer;
    size_t Consumed = 0;
    std::optional<TWebSocketMessage> Unfinished;
    bool Failed = false;
};

}  // namespace orvan
