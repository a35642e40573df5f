#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/log/log_entry.h"
#include "base/thread/callbacks.h"
#include "engine/device/device_types.h"
#include "engine/device/outgoing_queue.h"
#include "model/automate_id.h"
#include "model/packet.h"
#include "model/packet_template.h"
#include "platform/clock.h"
#include "platform/event.h"

namespace orvan {

class TDispatcher;
class TInstanceContext;
class TRATDevice;
class XXML;

/// What can be listened to at a communication handler.
enum class TDeviceEvent : uint16_t {
    SubDeviceConnected = 0,
    SubDeviceDisconnected = 1,
    Command = 2,  ///< The connector has answered a command, or sent one of its own.
    State = 3,
    Error = 4,
};

/// The argument of a handler's callbacks. Only the member that belongs to the event is set. A copy may be kept.
struct TDeviceNotice {
    uint32_t SubDevice = 0;
    std::shared_ptr<const XXML> Command;
    TDeviceReport State = TDeviceReport::Failed;
    int Error = 0;
};

/// One configured device: it frames the device's bytes into packets, routes those to automates, and queues what
/// automates send. It is always owned by a shared_ptr.
///
/// Templates are registered before `Activate`; from then on it is thread-safe. Its locks are never held while it calls
/// a callback, an automate or the dispatcher. Callbacks run on the connector link's socket thread.
class TCommunicationHandler : public TMultiCallback<TDeviceEvent, const TDeviceNotice&>,
                              public std::enable_shared_from_this<TCommunicationHandler> {
public:
    /// Unframed bytes of one sub-device beyond this are discarded.
    static constexpr size_t MaxReceiveBuffer = 16 * 1024 * 1024;

    /// The configuration is XML with a first element "Config". When it is refused, the reason is logged and the handler
    /// has no device.
    TCommunicationHandler(TDispatcher& dispatcher, std::string name, uint32_t deviceNumber,
                          std::string_view configuration);
    virtual ~TCommunicationHandler();

    const std::string& GetName() const { return Name; }
    uint32_t GetDeviceNumber() const { return DeviceNumber; }
    TInstanceContext& GetContext() const;
    /// Null when the configuration was refused. It lives as long as the handler.
    TRATDevice* GetDevice() const { return Device.get(); }
    TDeviceType GetDeviceType() const;
    bool IsDeviceActivated() const;

    /// A template that is not valid is logged and ignored.
    void RegisterIncomingTemplate(TIncomingTemplate packetTemplate);
    void RegisterOutgoingTemplate(TOutgoingTemplate packetTemplate);

    /// False, with a log line, without a device or without any template.
    bool Activate();
    void StopDevice();
    void Deactivate();

    /// The command's reference; 0 when nothing was sent. The answer arrives as TDeviceEvent::Command.
    uint64_t SendCommand(const XXML& command);

    /// Builds a packet by the named template; true when it was queued. The sender number 0 is the dispatcher.
    bool SendPacket(TAutomateId sender, std::string_view packetType, const TParameters& parameters, uint32_t subDevice,
                    const TSendOptions& options);

    // For listings.

    std::vector<TOutgoingQueue::TEntry> GetOutgoingPackets() const { return Outgoing.List(); }
    size_t CountIncomingPackets() const;

    // For the communication thread.

    /// Routes the received packets and sends at most one. Returns how long the next turn can wait, unless the work
    /// event is set before.
    platform::TTimeout Communicate();
    platform::TEvent& GetWorkEvent() { return WorkEvent; }

    // The reports of the device.

    void OnReceivedBytes(uint32_t subDevice, std::string_view bytes);
    void OnTransmitted(uint32_t subDevice, size_t length, uint32_t token);
    void OnTransmitFailed(size_t sent, uint32_t token);
    virtual void OnSubDeviceConnected(uint32_t subDevice);
    void OnSubDeviceDisconnected(uint32_t subDevice);
    void OnDeviceCommand(XXML command);
    /// Only reports: the sender learns of the failure by its own timeout. `reference` is what `SendCommand` gave.
    void OnCommandFailed(uint64_t reference);
    virtual void OnDeviceState(TDeviceReport state);
    void OnDeviceError(int error);

protected:
    // A derived handler overrides these two to speak its own framing.

    /// Takes one packet, or one stretch of garbage, from the front of a buffer that is not empty. It is called again
    /// while it returns true and bytes are left; false means that more bytes must come first.
    virtual bool ProcessIncomingData(uint32_t subDevice, TIncomingPhysicalPacket& buffer);
    /// Turns the packet into bytes and passes them to `QueueOutgoingBytes`; false when it gives none.
    virtual bool QueueOutgoingPacket(const TLogicalPacket& packet, const TSendOrder& order);

    // What framing needs.

    /// Drops the packet, with a log line, when routing has fallen too far behind.
    void QueueIncomingPacket(TLogicalPacket packet);
    /// Queues the whole buffer as one raw packet.
    void QueueRawPacket(uint32_t subDevice, TIncomingPhysicalPacket& buffer);
    /// Removes `count` bytes from the buffer, and writes them to the device's packet log under that name.
    void DeliverRecognised(TIncomingPhysicalPacket& buffer, size_t count, std::string name) const;
    /// Closes the sub-device's connection once the bytes at hand are framed, for a request whose end is not known: the
    /// peer learns that it went unanswered, and sends nothing more into a stream that cannot be read. Only for
    /// `ProcessIncomingData`, which runs under the framing lock.
    void CloseAfterFraming(uint32_t subDevice);
    const std::list<TIncomingTemplate>& GetIncomingTemplates() const { return IncomingTemplates; }
    void QueueOutgoingBytes(std::string name, std::string bytes, const TSendOrder& order);
    /// Writes "handler: " and the text.
    void Log(std::string_view text, TLevel level) const;

    // Hooks for protocols with checksums or handshakes. They run on the communication thread.

    virtual void OnChecksumError(uint32_t /*subDevice*/) {}
    virtual void OnPacketNotice(uint32_t /*subDevice*/) {}
    /// True keeps a packet queued that another automate's missing reply has held back; false drops it.
    virtual bool OnPendingTimeout(uint32_t /*subDevice*/) { return false; }
    /// May name the automate that takes a received packet.
    virtual void OnRoutePacket(uint32_t /*subDevice*/, const std::string& /*name*/, TAutomateId& /*target*/) {}
    /// False when the sub-device now has another connection than the one with the token; it runs just before sending.
    virtual bool IsSameConnection(uint32_t /*subDevice*/, uint32_t /*token*/) { return true; }

private:
    void CreateDevice(std::string_view configuration);
    bool AcceptTemplate(const TPacketTemplate& packetTemplate) const;

    /// The bytes of a packet that a sub-device has begun to send.
    struct TPartialPacket {
        TIncomingPhysicalPacket Buffer;
        platform::TClock::time_point Since = platform::TClock::now();  // when the oldest of them came
    };

    bool FrameByTemplates(uint32_t subDevice, TIncomingPhysicalPacket& buffer);
    bool ExceedsReceiveLimits(const TIncomingPhysicalPacket& buffer) const;  // the caller holds ReceiveMutex
    /// Each connection of a socket server is a till: its request has a time to arrive whole, and past the limits the
    /// oldest request gives way. A request that is dropped has its connection closed, so that the till knows.
    bool BoundsPartialRequests() const { return IsSocketServer(GetDeviceType()); }
    /// The caller holds ReceiveMutex. Gives the sub-devices whose requests were dropped.
    std::vector<uint32_t> MakeRoomForPartialRequests(uint32_t subDevice);
    /// Drops the requests that are overdue; the time until the next may be.
    platform::TTimeout EndOverduePartialRequests();
    void CloseSubDevices(const std::vector<uint32_t>& subDevices);
    platform::TTimeout SendNextPacket();
    void ProcessIncomingQueue();
    void RouteIncomingPacket(const TLogicalPacket& packet);
    /// What became of a packet for an automate.
    enum class TDelivery { Done, Deactivated, Ended };
    TDelivery Deliver(const TLogicalPacket& packet, const TPacketData& data, TAutomateId target);
    std::optional<TParameters> ExtractParameters(const TLogicalPacket& packet) const;
    void LogReceived(const TLogicalPacket& packet, std::string_view remark, TLevel level,
                     std::string_view ending = {}) const;

    void Transmit(const TOutgoingQueue::TPacketPtr& packet);
    bool AwaitOtherReply(uint32_t subDevice, TAutomateId sender);
    void DropPacket(const TOutgoingQueue::TPacketPtr& packet, std::string_view reason, uint32_t subDevice);
    void ReportFailure(const TSendOrder& order, uint32_t subDevice, size_t sent);

    void SetPendingRequest(uint32_t subDevice, TAutomateId automate);
    std::optional<TAutomateId> GetPendingOwner(uint32_t subDevice) const;
    std::optional<TAutomateId> TakePendingRequest(uint32_t subDevice);
    /// Only when it is this automate that waits.
    void ReleasePendingRequest(uint32_t subDevice, TAutomateId automate);

    TDispatcher& Dispatcher;
    const std::string Name;
    const uint32_t DeviceNumber;
    bool SingleConnection = false;
    std::list<TIncomingTemplate> IncomingTemplates;  // lists, because packets point into them
    std::list<TOutgoingTemplate> OutgoingTemplates;

    platform::TEvent WorkEvent{platform::TEvent::TReset::Auto};
    TOutgoingQueue Outgoing;

    std::mutex ReceiveMutex;                             // held while framing; comes before Mutex
    std::map<uint32_t, TPartialPacket> ReceiveBuffers;   // guarded by ReceiveMutex; by sub-device
    size_t ReceivedBytes = 0;                            // guarded by ReceiveMutex; unread, in all ReceiveBuffers
    std::vector<uint32_t> Unframable;                    // guarded by ReceiveMutex; closed once framing is over
    platform::TClock::time_point NextPartialDeadline{};  // guarded by ReceiveMutex; none is overdue before it

    mutable std::mutex Mutex;
    std::deque<TLogicalPacket> Incoming;              // guarded by Mutex
    size_t IncomingSize = 0;                          // guarded by Mutex; the memory that Incoming takes
    std::map<uint32_t, TAutomateId> PendingRequests;  // guarded by Mutex; who awaits a reply, by sub-device

    std::unique_ptr<TRATDevice> Device;
};

}  // namespace orvan
