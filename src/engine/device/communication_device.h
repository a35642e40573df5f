#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/log/log_entry.h"
#include "base/thread/token.h"
#include "engine/device/device_types.h"

namespace orvan {

class TCommunicationHandler;
class TLog;
class XXML;

/// A device as its communication handler sees it. A sub-device is one of its connections, lines or open files.
///
/// The handler drives the device through the virtual operations. The device's transport answers through the reports,
/// which are logged and passed on to the handler; it calls them with no lock held.
class TCommunicationDevice {
public:
    /// Where received packets are logged.
    enum class TTrafficLog { None = 0, Main = 1, OwnFile = 2, Both = 3 };

    /// Permission to send one packet.
    struct TSendToken {
        uint32_t SubDevice;
        uint32_t Token;
    };

    TCommunicationDevice(TCommunicationHandler& handler, TDeviceType type, TTrafficLog trafficLog);
    virtual ~TCommunicationDevice();

    virtual bool Activate() = 0;
    virtual bool IsActivated() const = 0;
    /// Announces the end and releases whoever waits in `GetSubDevice`.
    virtual void Stop() = 0;
    virtual void Release() = 0;

    /// The command's reference; 0 when nothing was sent.
    virtual uint64_t SendCommand(const XXML& command) = 0;
    virtual void Open(uint32_t subDevice) = 0;
    virtual void Close(uint32_t subDevice) = 0;
    /// The sub-device that can be used now in place of the requested one, which may be AUTO_DEVICE_HANDLE.
    virtual std::optional<uint32_t> GetSubDevice(uint32_t requested) = 0;
    /// False when the bytes were refused. Otherwise a transmit report with the token follows.
    virtual bool Send(uint32_t subDevice, uint32_t token, std::string_view bytes) = 0;

    /// Nothing when `GetSubDevice` finds no sub-device.
    std::optional<TSendToken> GetSendToken(uint32_t requested);

    // The reports.

    void OnReceived(uint32_t subDevice, std::string_view bytes, uint64_t reference = 0);
    void OnTransmitted(uint32_t subDevice, size_t length, uint32_t token);
    /// The packet was not sent whole.
    void OnTransmit(uint32_t subDevice, size_t length, size_t sent, uint32_t token);
    virtual void OnConnect(uint32_t subDevice);
    virtual void OnDisconnect(uint32_t subDevice);
    void OnStateChanged(TDeviceReport state);
    void OnError(int error);

    TCommunicationHandler& GetHandler() const { return Handler; }
    const std::string& GetName() const;
    TDeviceType GetDeviceType() const { return Type; }
    /// The log files for dumps of received packets; 0 for none.
    TLogMask GetLogMask() const { return LogMask; }

private:
    void LogTraffic(std::string_view text) const;

    TCommunicationHandler& Handler;
    TLog& InstanceLog;
    const TDeviceType Type;
    TLogMask OwnLogMask = 0;
    TLogMask LogMask = 0;
    TToken Tokens;
};

}  // namespace orvan
