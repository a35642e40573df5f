#include "engine/connector/rat_frame.h"

#include <utility>

#include "base/exception.h"
#include "base/text/xstream.h"
#include "platform/terminal.h"

namespace orvan::RAT {

namespace {

constexpr char SOH = 0x01;
constexpr char STX = 0x02;
constexpr char ETX = 0x03;
constexpr char EOT = 0x04;
constexpr char ENQ = 0x05;
constexpr char ACK = 0x06;
constexpr char BEL = 0x07;
constexpr char DLE = 0x10;

/// What a key costs besides its text. Without it, a frame of tiny keys would take many times the limit.
constexpr size_t KeyOverhead = 128;

bool IsControl(char byte) {
    return byte >= SOH && byte <= BEL;
}

void AppendEscaped(std::string& frame, std::string_view content) {
    for (const char byte : content) {
        if (IsControl(byte) || byte == DLE)
            frame += DLE;
        frame += byte;
    }
}

}  // namespace

TRATEncode::TRATEncode(uint32_t type, uint32_t gid, uint32_t sid) : SessionId(sid), Head(1, SOH) {
    MY_ASSERT_TEXT(gid != 0, "gid!=0");
    AppendNumber(type);
    Head += BEL;
    AppendNumber(gid);
    if (sid != 0) {
        Head += BEL;
        AppendNumber(sid);
    }
    Head += {STX, ETX};
}

void TRATEncode::AppendNumber(uint32_t number) {
    std::string bytes;
    do {
        bytes.insert(bytes.begin(), static_cast<char>(number & 0xff));
        number >>= 8;
    } while (number != 0);
    AppendEscaped(Head, bytes);
}

TRATEncode& TRATEncode::AddKey(std::string_view key, std::string_view value) {
    MY_ASSERT_TEXT(!key.empty(), "!Key.empty()");
    Head += ENQ;
    AppendEscaped(Head, key);
    Head += ACK;
    AppendEscaped(Head, value);
    HasKeys = true;
    return *this;
}

TRATEncode& TRATEncode::AddKey(std::string_view key, int64_t value) {
    return AddKey(key, std::to_string(value));
}

std::string TRATEncode::Finish(std::string_view data) const {
    std::string frame = Head;
    if (HasKeys && !data.empty())
        frame += BEL;
    AppendEscaped(frame, data);
    frame += EOT;
    return frame;
}

std::string_view TRATTag::GetValue(std::string_view key) const {
    const auto found = Values.find(key);
    return found == Values.end() ? std::string_view() : found->second;
}

void TRATParser::Parse(std::string_view bytes) {
    for (const char byte : bytes) {
        const bool escaped = std::exchange(Escaped, false);
        if (!escaped && byte == DLE)
            Escaped = true;
        else if (!escaped && IsControl(byte))
            OnControl(byte);
        else
            OnContent(byte);
    }
}

void TRATParser::OnContent(char byte) {
    switch (State) {
    case TState::Header:
    case TState::Data:
    case TState::Key:
    case TState::Value:
        Buffer += byte;
        Charge(1);
        break;
    case TState::Oversized:
        break;
    default:
        Report("filter", byte);
    }
}

void TRATParser::OnControl(char byte) {
    if (Advance(byte))
        return;
    Report("syntax error", byte);
    State = TState::AfterError;
    if (byte == SOH)
        StartFrame();
}

bool TRATParser::Advance(char control) {
    const auto isOneOf = [control](auto... bytes) { return ((control == bytes) || ...); };

    switch (State) {
    case TState::Header:
        if (!isOneOf(BEL, STX))
            return false;
        EndNumber();
        if (control == STX)
            State = TState::AfterHeader;
        return true;
    case TState::AfterHeader:
        if (control != ETX)
            return false;
        State = TState::Data;
        return true;
    case TState::Data:
        if (!isOneOf(ENQ, EOT))
            return false;
        EndData(control);
        break;
    case TState::Key:
        if (!isOneOf(ENQ, ACK, BEL, EOT))
            return false;
        EndKey();
        break;
    case TState::Value:
        if (!isOneOf(ENQ, BEL, EOT))
            return false;
        EndValue();
        break;
    default:
        return AdvanceBetweenFrames(control);
    }
    BeginBodyItem(control);
    return true;
}

bool TRATParser::AdvanceBetweenFrames(char control) {
    if (control == SOH)
        StartFrame();
    else if (State == TState::AfterError || State == TState::Oversized)
        OnContent(control);
    else
        return false;
    return true;
}

void TRATParser::BeginBodyItem(char control) {
    Buffer.clear();
    if (control == EOT) {
        State = TState::Complete;
        OnPacket(std::exchange(Frame, {}));
    } else if (control == ENQ) {
        State = TState::Key;
        Charge(KeyOverhead);
    } else {
        State = control == ACK ? TState::Value : TState::Data;
    }
}

void TRATParser::StartFrame() {
    Forget();
    State = TState::Header;
}

void TRATParser::Forget() {
    // Assigning would keep the memory that a large frame has taken.
    std::exchange(Buffer, {});
    std::exchange(Key, {});
    std::exchange(Frame, {});
    Size = 0;
}

void TRATParser::EndNumber() {
    uint32_t number = 0;
    for (const unsigned char byte : Buffer)
        number = number << 8 | byte;
    Buffer.clear();

    for (uint32_t* slot : {&Frame.Type, &Frame.Gid, &Frame.Sid}) {
        if (*slot == 0) {
            *slot = number;
            return;
        }
    }
}

void TRATParser::EndData(char control) {
    if (control == EOT)
        Frame.Data = std::exchange(Buffer, {});
    else if (!Buffer.empty())
        platform::PrintErrorLine("found 'key-start' after raw data block, drop raw data");
}

void TRATParser::EndKey() {
    if (Buffer.empty())
        return;
    Key = Buffer;
    Frame.Values.try_emplace(Key);
}

void TRATParser::EndValue() {
    if (!Buffer.empty() && !Key.empty())
        Frame.Values[Key] = Buffer;
}

void TRATParser::Charge(size_t bytes) {
    Size += bytes;
    if (Size <= Limit)
        return;
    platform::PrintErrorLine(Concat("frame of type ", Frame.Type, " exceeds ", Limit, " bytes, drop frame"));
    Forget();
    State = TState::Oversized;
}

void TRATParser::Report(std::string_view what, char byte) const {
    platform::PrintErrorLine(Concat("sate: ", State, " ", what, ": ", int{static_cast<unsigned char>(byte)}));
}

}  // namespace orvan::RAT
