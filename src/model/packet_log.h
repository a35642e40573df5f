#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace orvan {

class TLog;

/// Writes device traffic to the log, one line a packet. Thread-safe.
class TLogPacket {
public:
    explicit TLogPacket(TLog& log) : Log(log) {}

    /// Writes to the log files of `mask`; nothing for the mask 0.
    void WritePacketLog(std::string_view bytes, std::string_view name, uint64_t mask) const;

    /// The name, the length, and the bytes in hexadecimal and as text. Very long packets are cut short.
    static std::string Format(std::string_view bytes, std::string_view name);

private:
    TLog& Log;
};

}  // namespace orvan
