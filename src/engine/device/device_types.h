#pragma once

#include <chrono>
#include <cstdint>
#include <string_view>

namespace orvan {

enum class TDeviceType {
    Unknown = 0,
    FileHandler = 1,
    Serial = 2,
    SocketClient = 3,  ///< One connection at a time.
    SocketServer = 4,  ///< One connection at a time.
    SocketClientSwarm = 5,
    SocketServerSwarm = 6,
};

/// "file handler", "serial device" and so on.
std::string_view DeviceTypeName(TDeviceType type);

constexpr bool IsSocketServer(TDeviceType type) {
    return type == TDeviceType::SocketServer || type == TDeviceType::SocketServerSwarm;
}

constexpr bool IsSocketClient(TDeviceType type) {
    return type == TDeviceType::SocketClient || type == TDeviceType::SocketClientSwarm;
}

/// What a device tells its handler about itself.
enum class TDeviceReport {
    Failed = 0,  ///< Disabled, or a sub-device could not be opened.
    Lost = 1,    ///< The connector is gone, or has deleted the remote device.
    Activated = 2,
};

/// What the sender of a device packet wants besides its delivery.
struct TSendOptions {
    /// Tell the sending automate whether the bytes went out.
    bool Notify = false;
    /// Drop the packet when it could not be sent for this long. Zero or less means never.
    std::chrono::seconds Timeout{0};
    /// Route the next packet from the sub-device to the sending automate.
    bool Reply = false;
    /// Of the connection that the packet answers: when the handler no longer knows the sub-device by it, the
    /// connection has been replaced and the packet is dropped. 0 sends to whatever connection has the sub-device.
    uint32_t ConnectionToken = 0;
};

}  // namespace orvan
