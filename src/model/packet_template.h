#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "model/packet.h"
#include "model/packet_data.h"

namespace orvan {

/// The named layout of a device packet, written as a list of codes:
///
/// - a byte (0 to 255) or a `PacketToken` stands for itself;
/// - `Parameter` and a length (`VariableLength` or a count) stand for one parameter; in an incoming template the number
///   of its terminators and the terminators follow;
/// - `EndOfList` is the last code.
///
/// Any other list gives a template that is not valid, and neither matches nor builds anything.
class TPacketTemplate {
public:
    enum class TDirection { Incoming = 0, Outgoing = 1 };

    static constexpr int EndOfList = -1;
    static constexpr int Parameter = -2;
    static constexpr int VariableLength = 0;

    const std::string& GetName() const { return Name; }
    TDirection GetDirection() const { return Direction; }
    bool IsValid() const { return !Elements.empty(); }

protected:
    /// One character that stands for itself, or else a parameter.
    struct TElement {
        std::optional<int> Literal;
        size_t Length = 0;
        std::vector<int> Terminators;
    };

    TPacketTemplate(std::string name, TDirection direction, std::span<const int> codes);
    const std::vector<TElement>& GetElements() const { return Elements; }

private:
    /// Empty for a list that is not valid.
    static std::vector<TElement> Construction(std::span<const int> codes, TDirection direction);

    std::string Name;
    TDirection Direction;
    std::vector<TElement> Elements;
};

/// Recognises received packets. A variable parameter takes every character, tokens included, up to one of its
/// terminators, or all the rest when it has none. A parameter of fixed length takes exactly that many.
class TIncomingTemplate : public TPacketTemplate {
public:
    enum class TFit { Mismatch, Partial, Complete };
    struct TMatch {
        TFit Fit = TFit::Mismatch;
        size_t Length = 0;  ///< Of a complete match.
    };

    TIncomingTemplate(std::string name, const std::vector<int>& codes);

    /// How the beginning of the characters fits.
    TMatch Match(std::span<const int> characters) const;

    /// Nothing when the packet does not fit. A token inside a parameter gives its low eight bits.
    std::optional<TParameters> ExtractParameters(const TLogicalPacket& packet) const;

private:
    TMatch Scan(std::span<const int> characters, TParameters* parameters) const;
};

/// Builds packets to send.
class TOutgoingTemplate : public TPacketTemplate {
public:
    TOutgoingTemplate(std::string name, const std::vector<int>& codes);

    /// "raw packet": one parameter, sent as it is.
    static TOutgoingTemplate RawPacket();

    /// The packet points to this template. Nothing, with the reason in `error`, when the parameters do not fit.
    std::optional<TLogicalPacket> Build(const TParameters& parameters, std::string& error) const;
};

}  // namespace orvan
