#include "model/packet_log.h"

#include "base/log/log.h"
#include "base/text/xstream.h"

namespace orvan {

namespace {

constexpr size_t MaxLoggedBytes = 64 * 1024;

}  // namespace

void TLogPacket::WritePacketLog(std::string_view bytes, std::string_view name, uint64_t mask) const {
    if (mask != 0)
        Log.Log(Format(bytes, name), TLevel::Routine, mask);
}

std::string TLogPacket::Format(std::string_view bytes, std::string_view name) {
    const std::string_view shown = bytes.substr(0, MaxLoggedBytes);
    const std::string digits = BytesToHex(shown);

    xstream line;
    line << "packet '" << name << "' (" << bytes.size() << " bytes): ";
    for (size_t at = 0; at < digits.size(); at += 2)
        line << digits[at] << digits[at + 1] << ' ';
    line << "| ";
    for (const char byte : shown)
        line << (byte >= ' ' && byte <= '~' ? byte : '.');
    if (shown.size() < bytes.size())
        line << " ...";
    return std::move(line).str();
}

}  // namespace orvan
