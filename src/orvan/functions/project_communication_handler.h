#pragma once

#include "engine/device/communication_handler.h"

namespace orvan {

/// This program's handler. For a socket server it speaks the HTTP of the function server; of any other device it passes
/// on each block of bytes as a raw packet.
class TProjectCommunicationHandler final : public TCommunicationHandler {
public:
    TProjectCommunicationHandler(TDispatcher& dispatcher, std::string name, uint32_t deviceNumber,
                                 std::string_view configuration);

private:
    bool ProcessIncomingData(uint32_t subDevice, TIncomingPhysicalPacket& buffer) override;
    bool QueueOutgoingPacket(const TLogicalPacket& packet, const TSendOrder& order) override;

    void LogDrop(uint32_t subDevice, std::string_view reason, size_t length) const;

    const bool SocketServer;
    const bool LogOutgoingData;
};

}  // namespace orvan
