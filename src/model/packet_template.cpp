#include "model/packet_template.h"

#include <algorithm>

#include "base/text/xstream.h"

namespace orvan {

namespace {

bool IsCharacter(int code) {
    return IsPacketByte(code) || (code >= PacketToken::First && code <= PacketToken::Last);
}

/// Takes a length or a count from the front of the codes.
std::optional<size_t> TakeCount(std::span<const int>& codes) {
    if (codes.empty() || codes.front() < 0)
        return std::nullopt;
    const auto count = static_cast<size_t>(codes.front());
    codes = codes.subspan(1);
    return count;
}

std::optional<std::vector<int>> TakeTerminators(std::span<const int>& codes) {
    const auto count = TakeCount(codes);
    if (!count || *count > codes.size() || !std::ranges::all_of(codes.first(*count), IsCharacter))
        return std::nullopt;
    const auto terminators = codes.first(*count);
    codes = codes.subspan(*count);
    return std::vector<int>(terminators.begin(), terminators.end());
}

}  // namespace

TPacketTemplate::TPacketTemplate(std::string name, TDirection direction, std::span<const int> codes)
    : Name(std::move(name)), Direction(direction), Elements(Construction(codes, direction)) {}

std::vector<TPacketTemplate::TElement> TPacketTemplate::Construction(std::span<const int> codes, TDirection direction) {
    if (codes.empty() || codes.back() != EndOfList)
        return {};
    codes = codes.first(codes.size() - 1);

    std::vector<TElement> elements;
    while (!codes.empty()) {
        const int code = codes.front();
        codes = codes.subspan(1);
        if (IsCharacter(code)) {
            elements.push_back({.Literal = code});
            continue;
        }
        const auto length = TakeCount(codes);
        auto terminators = direction == TDirection::Incoming ? TakeTerminators(codes) : std::vector<int>();
        if (code != Parameter || !length || !terminators)
            return {};
        elements.push_back({.Length = *length, .Terminators = std::move(*terminators)});
    }
    return elements;
}

TIncomingTemplate::TIncomingTemplate(std::string name, const std::vector<int>& codes)
    : TPacketTemplate(std::move(name), TDirection::Incoming, codes) {}

TIncomingTemplate::TMatch TIncomingTemplate::Match(std::span<const int> characters) const {
    return Scan(characters, nullptr);
}

std::optional<TParameters> TIncomingTemplate::ExtractParameters(const TLogicalPacket& packet) const {
    TParameters parameters;
    if (Scan(packet.Characters, &parameters).Fit != TFit::Complete)
        return std::nullopt;
    return parameters;
}

TIncomingTemplate::TMatch TIncomingTemplate::Scan(std::span<const int> characters, TParameters* parameters) const {
    if (!IsValid())
        return {TFit::Mismatch};

    auto rest = characters;
    for (const TElement& element : GetElements()) {
        // Every element is a run of parameter characters, perhaps empty, and then one of some characters, if any.
        const auto closers = element.Literal ? std::span<const int>(&*element.Literal, 1) : element.Terminators;
        size_t length = element.Length;
        if (!element.Literal && length == VariableLength)
            length = static_cast<size_t>(std::ranges::find_first_of(rest, closers) - rest.begin());

        const size_t total = length + (closers.empty() ? 0 : 1);
        if (total > rest.size())
            return {TFit::Partial};
        if (!closers.empty() && std::ranges::find(closers, rest[length]) == closers.end())
            return {TFit::Mismatch};
        if (parameters && !element.Literal)
            parameters->Add(LowBytes(rest.first(length)));
        rest = rest.subspan(total);
    }
    return {TFit::Complete, characters.size() - rest.size()};
}

TOutgoingTemplate::TOutgoingTemplate(std::string name, const std::vector<int>& codes)
    : TPacketTemplate(std::move(name), TDirection::Outgoing, codes) {}

TOutgoingTemplate TOutgoingTemplate::RawPacket() {
    return {RawPacketName, {Parameter, VariableLength, EndOfList}};
}

std::optional<TLogicalPacket> TOutgoingTemplate::Build(const TParameters& parameters, std::string& error) const {
    const auto fail = [&](std::string_view reason) {
        error = Concat("packet type '", GetName(), "' could not be send because ", reason, ".");
        return std::nullopt;
    };
    if (!IsValid())
        return fail("template not defined correctly");

    TLogicalPacket packet{.Kind = TLogicalPacket::TKind::Framed, .Name = GetName(), .Template = this};
    size_t used = 0;
    for (const TElement& element : GetElements()) {
        if (element.Literal) {
            packet.AppendCharacter(*element.Literal);
            continue;
        }
        if (used == parameters.Size())
            return fail("too few parameters were given");
        const std::string& parameter = parameters.Get(used++);
        if (element.Length != VariableLength && parameter.size() != element.Length)
            return fail(Concat("parameter ", used, " does not have the length ", element.Length));
        packet.AppendBytes(parameter);
    }
    return packet;
}

}  // namespace orvan
