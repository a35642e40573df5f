#pragma once

#include <map>
#include <mutex>

#include "engine/device/communication_handler.h"

namespace orvan {

/// This program's handler. For a socket server it speaks the HTTP of the function server; of any other device it passes
/// on each block of bytes as a raw packet.
class TProjectCommunicationHandler final : public TCommunicationHandler {
public:
    TProjectCommunicationHandler(TDispatcher& dispatcher, std::string name, uint32_t deviceNumber,
                                 std::string_view configuration);

    /// The same for as long as that connection lasts. The connector gives the number in a source id to later
    /// connections too; they get another token, also in another run of the program. 0 when the device is gone.
    /// Each request carries the token of its connection, and its answer goes out only over that connection.
    static uint32_t GetConnectionToken(TDispatcher& dispatcher, uint32_t sourceId);

private:
    // Overrides and not callbacks, because a handler with callbacks counts as in use and cannot be removed.
    void OnSubDeviceConnected(uint32_t subDevice) override;
    void OnDeviceState(TDeviceReport state) override;

    bool ProcessIncomingData(uint32_t subDevice, TIncomingPhysicalPacket& buffer) override;
    bool QueueOutgoingPacket(const TLogicalPacket& packet, const TSendOrder& order) override;
    bool IsSameConnection(uint32_t subDevice, uint32_t token) override;

    uint32_t GetToken(uint32_t subDevice);

    void LogDrop(uint32_t subDevice, std::string_view reason, size_t length) const;

    const bool SocketServer;
    const bool LogOutgoingData;

    std::mutex TokenMutex;                          // a leaf
    std::map<uint32_t, uint32_t> ConnectionTokens;  // guarded by TokenMutex; by sub-device, drawn when first asked for
};

}  // namespace orvan
