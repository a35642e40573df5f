/*
 * Reads and writes websocket frames for one connection. Append collects raw bytes, and Next takes
 * whole frames from them through DecodeFrame, joins fragments and gives out one message for each
 * call until bytes are missing. Buffer, Consumed and Unfinished carry the state between calls, so
 * a frame or message may be spread over several Appends. EncodeFrame goes the other way and needs
 * no state.
 */
#include "net/web/websocket.h"

#include <utility>

#include "base/hash/digest.h"
#include "base/text/encoding.h"

namespace orvan {
namespace {

constexpr uint8_t FinalBit = 0x80;
constexpr uint8_t ControlBit = 0x08;
constexpr uint8_t OpcodeBits = 0x0F;
constexpr uint8_t MaskBit = 0x80;
constexpr uint8_t LengthBits = 0x7F;
constexpr uint8_t Length16Follows = 126;
constexpr uint8_t Length64Follows = 127;
constexpr size_t FixedHeaderSize = 2;
constexpr size_t KeySize = 4;

size_t ExtendedLengthSize(uint8_t lengthCode) {
    if (lengthCode == Length64Follows)
        return sizeof(uint64_t);
    return lengthCode == Length16Follows ? sizeof(uint16_t) : 0;
}

uint8_t LengthCode(size_t length) {
    // Up to 125 the code is the length itself. 126 to 65535 give code 126 with two more bytes, and
    // 65536 gives code 127 with eight.
    if (length < Length16Follows)
        return static_cast<uint8_t>(length);
    return length <= UINT16_MAX ? Length16Follows : Length64Follows;
}

uint64_t BigEndian(std::string_view bytes) {
    uint64_t number = 0;
    for (const char byte : bytes)
        number = number << 8 | static_cast<uint8_t>(byte);
    return number;
}

std::string Unmasked(std::string_view payload, std::string_view key) {
    std::string text(payload);
    for (size_t index = 0; index < text.size() && !key.empty(); ++index)
        text[index] ^= key[index % KeySize];
    return text;
}

}  // namespace

std::string WebSocketAcceptValue(std::string_view key) {
    TSha1 digest;
    digest.Input(key);
    digest.Input("258EAFA5-E914-47DA-95CA-C5AB0DC85B11");
    return Base64Encode(digest.Result());
}

std::string EncodeFrame(TOpcode opcode, std::string_view payload) {
    const uint8_t lengthCode = LengthCode(payload.size());
    std::string frame{static_cast<char>(FinalBit | static_cast<uint8_t>(opcode)), static_cast<char>(lengthCode)};
    // The highest byte goes first: a payload of 300 bytes has code 126, then the bytes 1 and 44.
    for (size_t left = ExtendedLengthSize(lengthCode); left > 0; --left)
        frame += static_cast<char>(payload.size() >> (8 * (left - 1)));
    frame += payload;
    return frame;
}

void TWebSocketReader::Append(std::string_view bytes) {
    if (Failed)
        return;
    // Used bytes are dropped here and not after each frame, so several frames in one Append move
    // the buffer only once. Consumed returns to 0 because the erase shifts what is left to the
    // front.
    Buffer.erase(0, std::exchange(Consumed, 0));
    Buffer += bytes;
}

std::optional<TWebSocketMessage> TWebSocketReader::Next() {
    while (auto frame = DecodeFrame()) {
        TWebSocketMessage& content = frame->Content;
        // Control frames may come between the fragments of a message.
        if (static_cast<uint8_t>(content.Opcode) & ControlBit)
            return std::move(content);
        // The joined message keeps the opcode of its first fragment: Text "Hel" and a final
        // Continuation "lo" give one Text "Hello".
        if (content.Opcode == TOpcode::Continuation && Unfinished)
            Unfinished->Payload += content.Payload;
        else
            Unfinished = std::move(content);
        if (frame->Final)
            return std::exchange(Unfinished, std::nullopt);
    }
    return std::nullopt;
}

std::optional<TWebSocketReader::TFrame> TWebSocketReader::DecodeFrame() {
    const std::string_view bytes = std::string_view(Buffer).substr(Consumed);
    if (bytes.size() < FixedHeaderSize)
        return std::nullopt;
    const auto first = static_cast<uint8_t>(bytes[0]);
    const auto second = static_cast<uint8_t>(bytes[1]);
    const size_t lengthSize = ExtendedLengthSize(second & LengthBits);
    const size_t keySize = second & MaskBit ? KeySize : 0;
    const size_t headerSize = FixedHeaderSize + lengthSize + keySize;
    if (bytes.size() < headerSize)
        return std::nullopt;

    const uint64_t length = lengthSize ? BigEndian(bytes.substr(FixedHeaderSize, lengthSize)) : second & LengthBits;
    // The limit covers the joined message and is judged by the header, before the payload is
    // collected: with 10 MiB held, a fragment of 7 MiB fails. The difference cannot wrap, as each
    // joined fragment has passed this check. Consumed stays where it is on failure, so a further
    // call fails again.
    Failed = length > MaxMessageSize - (Unfinished ? Unfinished->Payload.size() : 0);
    if (Failed || bytes.size() - headerSize < length)
        return std::nullopt;

    // The views stay valid, since only the offset moves and Buffer is untouched until the next
    // Append.
    Consumed += headerSize + length;
    const std::string_view key = bytes.substr(headerSize - keySize, keySize);
    return TFrame{
        .Content = {static_cast<TOpcode>(first & OpcodeBits), Unmasked(bytes.substr(headerSize, length), key)},
        .Final = (first & FinalBit) != 0};
}

}  // namespace orvan
