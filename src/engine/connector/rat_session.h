#pragma once

#include <cstdint>

namespace orvan {

/// The way to a remote device: the socket of its connector, and the id that its frames carry.
struct TRATSession {
    static constexpr int NoSocket = -1;

    bool IsOpen() const { return Socket != NoSocket && Id != 0; }

    int Socket = NoSocket;
    uint32_t Id = 0;
};

/// The types of connector frames. Some mean one thing on the way out and another on the way in.
enum class TFrameType : uint32_t {
    Ack = 10,
    Nak = 20,
    Trigger = 30,  ///< In: an event of the connector.
    JsonRequest = 40,
    JsonMessage = 41,
    Data = 50,
    DataDelivered = 51,
    DataRefused = 52,
    Command = 53,
    SubDeviceConnected = 60,
    SubDeviceDisconnected = 61,
    DeviceError = 69,
    Setup = 70,  ///< In: the remote device is constructed.
    Activated = 71,
    Open = 80,
    Close = 81,
    Reset = 90,      ///< In: the remote device is deleted.
    GoingDown = 91,  ///< In: the remote device is deleted.
};

/// The codes of triggers to a connector, and of its events.
enum class TConnectorTrigger : uint32_t { Ping = 0, DayChange = 1, Restart = 2, Alive = 4 };

}  // namespace orvan
