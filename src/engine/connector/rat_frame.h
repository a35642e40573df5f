#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <string_view>

#include "base/text/numbers.h"

/// The frames between the interface and the connector:
///
///     SOH type BEL gid [BEL sid] STX ETX {ENQ key [ACK value]} [BEL] [data] EOT
///
/// Header numbers are big-endian without leading zeros. A BEL parts the data from keys, if there are any. Within
/// numbers, keys, values and data, DLE precedes each of the bytes 1 to 7 and itself.
namespace orvan::RAT {

/// The limit for a received frame, and for an inflated body.
inline constexpr size_t MaxFrameSize = 64 * 1024 * 1024;

/// Builds one frame.
class TRATEncode {
public:
    /// The session id 0 is left out. The group id 0 throws a TMyException.
    TRATEncode(uint32_t type, uint32_t gid, uint32_t sid);

    /// An empty key throws a TMyException.
    TRATEncode& AddKey(std::string_view key, std::string_view value);
    TRATEncode& AddKey(std::string_view key, int64_t value);

    /// The frame with the keys so far and this raw data.
    [[nodiscard]] std::string Finish(std::string_view data = {}) const;

    uint32_t GetSessionId() const { return SessionId; }

private:
    void AppendNumber(uint32_t number);

    uint32_t SessionId;
    bool HasKeys = false;
    std::string Head;
};

/// A received frame.
struct TRATTag {
    /// Empty for a missing key.
    std::string_view GetValue(std::string_view key) const;

    /// 0 for a missing key, and for one that is not wholly a number of that type: never a wrapped or cut one.
    template <Integer T = uint32_t>
    T GetNumber(std::string_view key) const {
        return ReadNumberIfAny<T>(GetValue(key)).value_or(0);
    }

    bool operator==(const TRATTag&) const = default;

    uint32_t Type = 0;
    uint32_t Gid = 0;
    uint32_t Sid = 0;
    std::map<std::string, std::string, std::less<>> Values;
    std::string Data;
};

/// Cuts the byte stream of one socket into frames, wherever the blocks end. Malformed input is reported on standard
/// error and skipped, and the next frame is understood. Not thread-safe.
class TRATParser {
public:
    using TOnPacket = std::function<void(const TRATTag&)>;

    /// A frame that takes more memory than the limit is dropped.
    explicit TRATParser(TOnPacket onPacket, size_t limit = MaxFrameSize)
        : OnPacket(std::move(onPacket)), Limit(limit) {}

    void Parse(std::string_view bytes);

private:
    /// The numbers appear in the diagnostics.
    enum class TState { Idle, Header, AfterHeader, Data, Key, Value, AfterError, Complete, Oversized };

    void OnContent(char byte);
    void OnControl(char byte);
    /// False when the byte has no place in the present state.
    bool Advance(char control);
    bool AdvanceBetweenFrames(char control);
    void BeginBodyItem(char control);
    void StartFrame();
    void Forget();
    void EndNumber();
    void EndData(char control);
    void EndKey();
    void EndValue();
    void Charge(size_t bytes);
    void Report(std::string_view what, char byte) const;

    TOnPacket OnPacket;
    size_t Limit;
    TState State = TState::Idle;
    bool Escaped = false;
    size_t Size = 0;     // what the present frame takes
    std::string Buffer;  // the number, key, value or data being read
    std::string Key;     // the last key read
    TRATTag Frame;
};

}  // namespace orvan::RAT
