#include <algorithm>
#include <array>

#include "base/text/xstream.h"
#include "engine/automate/automate.h"
#include "engine/connector/rat_device.h"
#include "engine/device/communication_handler.h"
#include "engine/dispatch/dispatcher.h"

namespace orvan {

namespace {

/// How long a packet waits for the reply that another automate expects on the same sub-device.
constexpr auto OtherReplyLimit = 500ms;

struct TControlByte {
    int Token;
    char Byte;
};

constexpr std::array<TControlByte, 5> ControlBytes{{
    {PacketToken::Start, 0x02},
    {PacketToken::End, 0x03},
    {PacketToken::Enquiry, 0x05},
    {PacketToken::Nak, 0x15},
    {PacketToken::Ack, 0x06},
}};

/// Tokens without a byte are skipped.
std::string ToBytes(const TLogicalPacket& packet) {
    std::string bytes;
    for (const int character : packet.Characters) {
        if (IsPacketByte(character))
            bytes += static_cast<char>(character);
        else if (const auto control = std::ranges::find(ControlBytes, character, &TControlByte::Token);
                 control != ControlBytes.end())
            bytes += control->Byte;
    }
    return bytes;
}

bool IsDispatcher(TAutomateId sender) {
    return sender.Number == 0;
}

std::string SenderName(TAutomateId sender) {
    return IsDispatcher(sender) ? "dispatcher" : Concat("automate: ", ToText(sender));
}

/// The automate that wants to hear of the packet's fate; null when none does.
std::shared_ptr<TAutomate> FindListener(const TDispatcher& dispatcher, const TSendOrder& order) {
    return order.Options.Notify && !IsDispatcher(order.Sender) ? dispatcher.GetAutomate(order.Sender) : nullptr;
}

}  // namespace

// Queueing, on the sender's thread.

bool TCommunicationHandler::SendPacket(TAutomateId sender, std::string_view packetType, const TParameters& parameters,
                                       uint32_t subDevice, const TSendOptions& options) {
    const std::string what = Concat("packet type '", packetType, "'");
    const auto packetTemplate = std::ranges::find(OutgoingTemplates, packetType, &TOutgoingTemplate::GetName);
    if (packetTemplate == OutgoingTemplates.end()) {
        Log(Concat(what, " could not be sent", Device ? " over device '" + Name + "'" : "",
                   ", because no outgoing packet template with that name exists"),
            TLevel::Warning);
        return false;
    }
    std::string error;
    const auto packet = packetTemplate->Build(parameters, error);
    if (!packet) {
        Log(error, TLevel::Warning);
        return false;
    }

    xstream line;
    line << what << " from " << SenderName(sender) << " buffered";
    if (Device) {
        line << " for device '" << Name
             << "' subdevice: " << (subDevice == AUTO_DEVICE_HANDLE ? "auto" : xstring(subDevice))
             << " - timeout: " << options.Timeout.count() << "sec";
    }
    Log(line, TLevel::Routine);
    return QueueOutgoingPacket(*packet, {sender, subDevice, options});
}

bool TCommunicationHandler::QueueOutgoingPacket(const TLogicalPacket& packet, const TSendOrder& order) {
    std::string bytes = ToBytes(packet);
    if (bytes.empty())
        return false;
    QueueOutgoingBytes(packet.GetTemplateName(), std::move(bytes), order);
    return true;
}

void TCommunicationHandler::QueueOutgoingBytes(std::string name, std::string bytes, const TSendOrder& order) {
    TOutgoingPhysicalPacket packet{std::move(name), std::move(bytes), order};
    if (order.Options.Timeout > 0s)
        packet.Expiry =
            platform::TClock::now() + platform::LongWait(order.Options.Timeout) + TOutgoingPhysicalPacket::ExpiryMargin;
    Outgoing.Append(std::move(packet));
    WorkEvent.Set();
}

// Sending, on the communication thread.

platform::TTimeout TCommunicationHandler::Communicate() {
    ProcessIncomingQueue();
    const platform::TTimeout untilOverdue = EndOverduePartialRequests();
    const platform::TTimeout untilNext = SendNextPacket();
    return untilOverdue < 0ms || (untilNext >= 0ms && untilNext < untilOverdue) ? untilNext : untilOverdue;
}

platform::TTimeout TCommunicationHandler::SendNextPacket() {
    const auto now = platform::TClock::now();
    const auto packet = Outgoing.NextOutgoingPacket(now);
    if (!packet)
        return platform::Infinite;
    if (packet->HasExpired(now))
        DropPacket(packet, "timeout", packet->Order.SubDevice);
    else if (IsDeviceActivated())
        Transmit(packet);
    else
        return Outgoing.TimeToNextExpiry();
    return 0ms;
}

void TCommunicationHandler::Transmit(const TOutgoingQueue::TPacketPtr& packet) {
    const TSendOrder& order = packet->Order;
    const auto permit = Device->GetSendToken(order.SubDevice);
    if (!permit)
        return DropPacket(packet, "not ready", order.SubDevice);
    const auto [subDevice, token] = *permit;
    if (order.Options.ConnectionToken != 0 && !IsSameConnection(subDevice, order.Options.ConnectionToken))
        return DropPacket(packet, "connection replaced", subDevice);

    const bool named = order.SubDevice != 0 && order.SubDevice < AUTO_DEVICE_HANDLE;
    if (!named && !SingleConnection && !AwaitOtherReply(subDevice, order.Sender)) {
        if (!OnPendingTimeout(subDevice))
            DropPacket(packet, "not ready", subDevice);
        return;
    }

    Outgoing.MarkSent(packet, token, subDevice);
    if (order.Options.Reply) {
        Log(Concat("register ", SenderName(order.Sender), " for subdevice: ", subDevice, " token: ", token),
            TLevel::Routine);
        if (!IsDispatcher(order.Sender))
            SetPendingRequest(subDevice, order.Sender);
    }
    if (!Device->Send(subDevice, token, packet->Bytes))
        Device->OnTransmit(subDevice, packet->Bytes.size(), 0, token);
}

/// False when another automate still waits for a reply on the sub-device.
bool TCommunicationHandler::AwaitOtherReply(uint32_t subDevice, TAutomateId sender) {
    if (GetPendingOwner(subDevice).value_or(sender) == sender)
        return true;
    Log(Concat("detect pending packets for subdevice: ", subDevice), TLevel::Warning);

    const auto deadline = platform::TClock::now() + OtherReplyLimit;
    while (GetPendingOwner(subDevice)) {
        if (platform::TClock::now() >= deadline)
            return false;
        WorkEvent.Wait(platform::TimeUntil(deadline));
        ProcessIncomingQueue();
    }
    return true;
}

void TCommunicationHandler::DropPacket(const TOutgoingQueue::TPacketPtr& packet, std::string_view reason,
                                       uint32_t subDevice) {
    Log(Concat("device '", Name, "' ", reason, ", drop packet '", packet->Name, "' from ",
               SenderName(packet->Order.Sender)),
        TLevel::Routine);
    Outgoing.Remove(packet);
    ReportFailure(packet->Order, subDevice, 0);
}

// The transmit reports.

void TCommunicationHandler::OnTransmitted(uint32_t subDevice, size_t length, uint32_t token) {
    const auto entry = Outgoing.RemoveOutgoingPacket(token);
    if (const auto listener = entry ? FindListener(Dispatcher, entry->Packet->Order) : nullptr)
        listener->NotifyTransmitted(subDevice, length);
}

void TCommunicationHandler::OnTransmitFailed(size_t sent, uint32_t token) {
    if (const auto entry = Outgoing.RemoveOutgoingPacket(token))
        ReportFailure(entry->Packet->Order, entry->SubDevice, sent);
}

void TCommunicationHandler::ReportFailure(const TSendOrder& order, uint32_t subDevice, size_t sent) {
    // No reply to this packet will come. This goes first, because the sender may answer the report with a new request.
    // Another automate's request on the sub-device stays: its answer may still be on the way.
    ReleasePendingRequest(subDevice, order.Sender);
    WorkEvent.Set();
    if (const auto listener = FindListener(Dispatcher, order))
        listener->NotifyTransmitFailed(subDevice, sent);
}

}  // namespace orvan
