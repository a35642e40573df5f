#pragma once

#include <json/forwards.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "base/log/log_entry.h"
#include "base/thread/token.h"
#include "engine/connector/rat_device.h"
#include "engine/connector/rat_session.h"

namespace orvan {

class TInstanceContext;

namespace RAT {
class TRATEncode;
class TRATParser;
struct TRATTag;
}  // namespace RAT

/// The protocol between remote devices and their connectors, without the transport. It knows the devices and their
/// sessions, builds the frames that go out and hands on those that come in.
///
/// Thread-safe. Sending never waits, and no lock is held while a handler or the instance is called.
class TRAT {
public:
    enum class TLinkKind { Server = 1, Client = 2 };

    /// The group id names this interface in every frame.
    TRAT(TInstanceContext& context, uint32_t gid);
    virtual ~TRAT();

    virtual TLinkKind GetLinkKind() const = 0;
    uint32_t GetGroupId() const { return Gid; }

    /// The registered devices, in the order of their registration.
    std::vector<TRemoteDeviceInfo> ListDevices() const;
    /// The socket of the connector that serves devices with this connector id; -1 when there is none.
    int GetConnectorSocket(uint32_t cid) const;
    /// True when no connector holds a constructed device.
    bool IsIdle() const;
    /// True when, beyond that, no device waits for the answer to its set-up.
    bool IsCleared() const;

    /// Lets every disabled device wait for its connector again.
    void MarkDevicesForSetup();
    /// Sets up those devices of the connector that wait for it.
    void SetupDevices(uint32_t cid);
    /// Sets up a disabled device again, and resets any other. An unknown number does nothing.
    void RestartDevice(uint32_t deviceNumber);
    /// Asks the connector to delete the session's device, which is then set up again.
    void ResetRemoteDevice(uint32_t sid);

    /// False when no such connector is attached or the frame was not queued.
    bool SendTrigger(TConnectorTrigger code, uint32_t cid);
    void SendTriggerToAll(TConnectorTrigger code);

    /// The command's reference. 0 when nothing was sent: the text is empty or no connector is attached to the socket.
    uint64_t SendCommand(int socket, uint32_t sid, const Json::Value& value, TFrameType type);
    uint64_t SendCommand(int socket, uint32_t sid, const XXML& document, TFrameType type);

protected:
    /// Queues one frame. When writing it fails later, the transport gives the reference to `OnSendFailed`.
    virtual bool Transmit(int socket, std::string_view frame, uint64_t reference) = 0;
    void OnSendFailed(size_t length, size_t sent, uint64_t reference);

    /// From now on the socket carries frames; the connector's devices are set up.
    void AttachConnector(int socket, uint32_t cid);
    /// The socket's devices lose their sessions. Does nothing for a socket without a connector.
    void DetachConnector(int socket);
    /// Parses the bytes; false when no connector is attached to the socket. One thread at a time may call it.
    bool ReceiveFrames(int socket, std::string_view bytes);

    bool WaitUntilIdle(platform::TTimeout timeout) const;
    /// Detaches all connectors and cancels the tasks. The transport has stopped before.
    void Stop();

    /// Writes "rat: " and the text.
    void Log(std::string_view text, TLevel level) const;

    TInstanceContext& Context;

private:
    friend class TRATDevice;
    using TDevicePtr = std::shared_ptr<TRATDevice>;

    struct TConnector {
        uint32_t Cid;
        std::shared_ptr<RAT::TRATParser> Parser;
    };

    // For the devices.
    void RegisterDevice(const TDevicePtr& device);
    void RemoveDevice(const TRATDevice& device);
    void OpenRemote(TRATSession session, uint32_t handle);
    void CloseRemote(TRATSession session, uint32_t handle);
    bool SendDeviceData(TRATSession session, uint32_t handle, uint32_t token, std::string_view bytes);
    void SendDeviceGoingDown(const TRATDevice& device);
    // These three take no lock of the engine.
    static uint32_t AssignSessionId();
    void ScheduleSetup(const TDevicePtr& device, uint32_t sid, platform::TTimeout delay);
    void RemoveDeviceTasks(uint32_t sid);

    std::vector<TDevicePtr> GetDevices() const;
    TDevicePtr FindDevice(uint32_t sid) const;
    std::shared_ptr<RAT::TRATParser> FindParser(int socket) const;
    // The caller holds Mutex.
    std::vector<TDevicePtr> LiveDevices() const;
    int SocketOf(uint32_t cid) const;

    RAT::TRATEncode Frame(TFrameType type, uint32_t sid) const;
    /// The frame's reference, or 0.
    uint64_t SendFrame(int socket, const RAT::TRATEncode& frame, std::string_view data = {});
    uint64_t SendText(int socket, uint32_t sid, std::string_view text, TFrameType type);
    void SendRemoteSetup(TRATDevice& device);

    void OnPacket(int socket, const RAT::TRATTag& tag);
    void OnJsonMessage(const RAT::TRATTag& tag);
    void OnDeviceFrame(int socket, const RAT::TRATTag& tag, TRATDevice& device);
    void OnUnknownSession(int socket, const RAT::TRATTag& tag);
    void OnErrorAnswer(const RAT::TRATTag& tag);
    void OnSetupFailed(TRATDevice& device, TFrameType type, int error);
    void Acknowledge(int socket, const RAT::TRATTag& tag, int error);
    /// A dropped link fails every frame that was queued. The first is written, and the others counted until the next
    /// link or the stop, so that the peer does not decide how much is written.
    void CountUnsentFrame(const std::string& line);
    void ReportUnsentFrames();

    const uint32_t Gid;
    TToken Tokens;

    mutable std::mutex Mutex;                        // comes before the lock of a device
    std::vector<std::weak_ptr<TRATDevice>> Devices;  // guarded by Mutex
    std::map<int, TConnector> Connectors;            // guarded by Mutex; by socket
    std::atomic<uint64_t> UnsentFrames{0};           // of the present run
};

}  // namespace orvan
