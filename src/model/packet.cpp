#include "model/packet.h"

#include <algorithm>
#include <iterator>

#include "model/packet_log.h"
#include "model/packet_template.h"

namespace orvan {

std::string LowBytes(std::span<const int> characters) {
    std::string bytes(characters.size(), '\0');
    std::ranges::transform(characters, bytes.begin(), [](int character) { return static_cast<char>(character); });
    return bytes;
}

void TLogicalPacket::AppendBytes(std::string_view bytes) {
    std::ranges::transform(bytes, std::back_inserter(Characters), [](unsigned char byte) { return int{byte}; });
}

std::string TLogicalPacket::GetTemplateName() const {
    return Template ? Template->GetName() : std::string();
}

void TPhysicalPacket::Consume(size_t count) {
    ReadPosition += std::min(count, Bytes.size() - ReadPosition);
}

void TPhysicalPacket::DeliverRecognised(const TLogPacket& log, uint64_t mask) {
    log.WritePacketLog(std::string_view(Bytes).substr(0, ReadPosition), Name.empty() ? "unknown packet" : Name, mask);
    DropRecognised();
}

void TPhysicalPacket::DropRecognised() {
    Bytes.erase(0, ReadPosition);
    ReadPosition = 0;
}

}  // namespace orvan
