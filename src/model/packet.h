#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace orvan {

class TLogPacket;
class TPacketTemplate;

/// Control tokens. They stand among a packet's bytes (0 to 255), so no data can be mistaken for one.
namespace PacketToken {
inline constexpr int First = 260;
inline constexpr int Start = 260;
inline constexpr int End = 261;
inline constexpr int Enquiry = 270;
inline constexpr int Nak = 271;
inline constexpr int Ack = 272;
inline constexpr int AlternateSeparator = 276;
inline constexpr int Separator = 278;
inline constexpr int Last = 279;
}  // namespace PacketToken

constexpr bool IsPacketByte(int character) {
    return character >= 0 && character <= UINT8_MAX;
}

/// The low eight bits of each character.
std::string LowBytes(std::span<const int> characters);

/// A packet as templates see it: bytes and control tokens.
struct TLogicalPacket {
    enum class TKind { Empty = 0, Incomplete = 1, Framed = 2, Raw = 3 };
    enum class TStatus {
        InOrder = 0,
        WrongChecksum = 1,  ///< `Name` holds the correct checksum, if known.
        Notice = 2,
    };

    void AppendCharacter(int character) { Characters.push_back(character); }
    void AppendBytes(std::string_view bytes);

    /// The name of the template; empty without one.
    std::string GetTemplateName() const;

    TKind Kind = TKind::Empty;
    TStatus Status = TStatus::InOrder;
    uint32_t SubDevice = 0;
    /// Set by a handler that tells a connection from a later one with the same sub-device; 0 otherwise.
    uint32_t ConnectionToken = 0;
    std::vector<int> Characters;
    std::string Name;
    /// The template that matched or built the packet. It belongs to the communication handler.
    const TPacketTemplate* Template = nullptr;
};

/// A packet as it is on the wire. The bytes before the read position count as recognised.
class TPhysicalPacket {
public:
    void Append(std::string_view bytes) { Bytes.append(bytes); }

    /// Advances the read position, at most to the end.
    void Consume(size_t count);
    std::string_view GetUnread() const { return std::string_view(Bytes).substr(ReadPosition); }

    /// Removes the recognised bytes. With a mask they first go to the packet log, as `Name` or "unknown packet".
    void DeliverRecognised(const TLogPacket& log, uint64_t mask);
    void DropRecognised();

    std::string Name;

private:
    std::string Bytes;
    size_t ReadPosition = 0;
};

/// The receive buffer of one connection.
using TIncomingPhysicalPacket = TPhysicalPacket;

}  // namespace orvan
