#include <algorithm>
#include <span>
#include <utility>
#include <vector>

#include "base/exception.h"
#include "base/log/log.h"
#include "base/text/xstream.h"
#include "engine/automate/automate.h"
#include "engine/connector/rat_device.h"
#include "engine/context.h"
#include "engine/device/communication_handler.h"
#include "engine/dispatch/dispatcher.h"
#include "model/packet_log.h"
#include "net/http/http_packet_detector.h"

namespace orvan {

namespace {

using TKind = TLogicalPacket::TKind;
using TFit = TIncomingTemplate::TFit;

// The limits for all sub-devices of a handler together.
constexpr size_t MaxBufferedBytes = 8 * TCommunicationHandler::MaxReceiveBuffer;
constexpr size_t MaxBuffers = 4096;
constexpr size_t MaxQueuedBytes = 8 * TCommunicationHandler::MaxReceiveBuffer;

constexpr char UnknownPacketName[] = "unknown packet";

/// The first place in some characters where a template is complete.
struct TFinding {
    const TIncomingTemplate* Template = nullptr;
    size_t Start = 0;
    size_t Length = 0;
    bool MayComplete = false;  ///< Without a template: more characters may still complete one.
};

TFinding FindPacket(const std::list<TIncomingTemplate>& templates, std::span<const int> characters) {
    TFinding finding;
    for (size_t start = 0; start < characters.size(); ++start) {
        for (const TIncomingTemplate& candidate : templates) {
            const auto [fit, length] = candidate.Match(characters.subspan(start));
            if (fit == TFit::Complete)
                return {&candidate, start, length};
            finding.MayComplete |= fit == TFit::Partial;
        }
    }
    return finding;
}

std::string Describe(const TLogicalPacket& packet) {
    switch (packet.Kind) {
    case TKind::Framed:
        return packet.Template ? "packet type '" + packet.GetTemplateName() + "'" : "undetected framed packet";
    case TKind::Raw:
        return RawPacketName;
    case TKind::Incomplete:
        return "incomplete packet";
    default:
        return "unknown packet type";
    }
}

}  // namespace

// Framing, on the thread that delivers the bytes.

void TCommunicationHandler::OnReceivedBytes(uint32_t subDevice, std::string_view bytes) {
    std::vector<uint32_t> dropped;
    {
        std::lock_guard lock(ReceiveMutex);
        const auto [entry, created] = SingleConnection && !ReceiveBuffers.empty()
                                          ? std::pair(ReceiveBuffers.begin(), false)
                                          : ReceiveBuffers.try_emplace(subDevice);
        TIncomingPhysicalPacket& buffer = entry->second.Buffer;
        ReceivedBytes -= buffer.GetUnread().size();
        buffer.Append(bytes);
        const size_t received = buffer.GetUnread().size();
        while (!buffer.GetUnread().empty() && ProcessIncomingData(subDevice, buffer)) {
        }

        const size_t left = buffer.GetUnread().size();
        ReceivedBytes += left;
        if (left == 0) {
            ReceiveBuffers.erase(entry);
        } else if (BoundsPartialRequests()) {
            if (left < received)
                entry->second.Since = platform::TClock::now();  // a new request, begun in these bytes
            if (created && ReceiveBuffers.size() == 1) {
                NextPartialDeadline = entry->second.Since + GetRequestPatience();
                WorkEvent.Set();  // the communication thread may wait without a time limit
            }
            dropped = MakeRoomForPartialRequests(entry->first);
        } else if (ExceedsReceiveLimits(buffer)) {
            Log(Concat("device '", Name, "' subdevice: ", subDevice, " receive buffer full, drop ", left, " bytes"),
                TLevel::Warning);
            ReceivedBytes -= left;
            ReceiveBuffers.erase(entry);
        }
        dropped.insert(dropped.end(), Unframable.begin(), Unframable.end());
        Unframable.clear();
    }
    CloseSubDevices(dropped);
}

void TCommunicationHandler::CloseAfterFraming(uint32_t subDevice) {
    Unframable.push_back(subDevice);
}

std::vector<uint32_t> TCommunicationHandler::MakeRoomForPartialRequests(uint32_t subDevice) {
    std::vector<uint32_t> dropped;
    const auto drop = [&](auto entry) {
        Log(Concat("device '", Name, "' subdevice: ", entry->first, " receive buffer full, drop ",
                   entry->second.Buffer.GetUnread().size(), " bytes and close"),
            TLevel::Warning);
        dropped.push_back(entry->first);
        ReceivedBytes -= entry->second.Buffer.GetUnread().size();
        ReceiveBuffers.erase(entry);
    };
    if (const auto entry = ReceiveBuffers.find(subDevice); entry->second.Buffer.GetUnread().size() > MaxReceiveBuffer)
        drop(entry);

    // The search for the oldest runs only past the limits; every received block comes here.
    while (!ReceiveBuffers.empty() && (ReceivedBytes > MaxBufferedBytes || ReceiveBuffers.size() > MaxBuffers)) {
        drop(std::ranges::min_element(ReceiveBuffers, {},
                                      [](const auto& entry) { return entry.second.Since.time_since_epoch().count(); }));
    }
    return dropped;
}

platform::TTimeout TCommunicationHandler::EndOverduePartialRequests() {
    if (!BoundsPartialRequests())
        return platform::Infinite;
    const auto now = platform::TClock::now();
    const auto patience = GetRequestPatience();
    std::vector<uint32_t> overdue;
    platform::TTimeout untilNext = platform::Infinite;
    {
        std::lock_guard lock(ReceiveMutex);
        if (ReceiveBuffers.empty())
            return platform::Infinite;
        if (now < NextPartialDeadline)
            return platform::TimeUntil(NextPartialDeadline);

        NextPartialDeadline = platform::TClock::time_point::max();
        for (auto entry = ReceiveBuffers.begin(); entry != ReceiveBuffers.end();) {
            const auto deadline = entry->second.Since + patience;
            if (deadline > now) {
                NextPartialDeadline = std::min(NextPartialDeadline, deadline);
                ++entry;
                continue;
            }
            Log(Concat("device '", Name, "' subdevice: ", entry->first, " request not complete within ",
                       std::chrono::duration_cast<std::chrono::seconds>(patience).count(), " s, drop ",
                       entry->second.Buffer.GetUnread().size(), " bytes and close"),
                TLevel::Warning);
            overdue.push_back(entry->first);
            ReceivedBytes -= entry->second.Buffer.GetUnread().size();
            entry = ReceiveBuffers.erase(entry);
        }
        if (!ReceiveBuffers.empty())
            untilNext = platform::TimeUntil(NextPartialDeadline);
    }
    CloseSubDevices(overdue);
    return untilNext;
}

void TCommunicationHandler::CloseSubDevices(const std::vector<uint32_t>& subDevices) {
    for (const uint32_t subDevice : subDevices) {
        if (Device)
            Device->Close(subDevice);
    }
}

bool TCommunicationHandler::ExceedsReceiveLimits(const TIncomingPhysicalPacket& buffer) const {
    size_t total = 0;
    for (const auto& [subDevice, other] : ReceiveBuffers)
        total += other.Buffer.GetUnread().size();
    return buffer.GetUnread().size() > MaxReceiveBuffer || total > MaxBufferedBytes ||
           ReceiveBuffers.size() > MaxBuffers;
}

bool TCommunicationHandler::ProcessIncomingData(uint32_t subDevice, TIncomingPhysicalPacket& buffer) {
    if (!IncomingTemplates.empty())
        return FrameByTemplates(subDevice, buffer);

    MY_ASSERT_TEXT(Device, "CommunicationDevice");
    if (GetDeviceType() == TDeviceType::FileHandler) {
        QueueRawPacket(subDevice, buffer);
    } else {
        QueueIncomingPacket({.Kind = TKind::Empty, .SubDevice = subDevice});
        buffer = {};
    }
    return true;
}

bool TCommunicationHandler::FrameByTemplates(uint32_t subDevice, TIncomingPhysicalPacket& buffer) {
    TLogicalPacket packet{.Kind = TKind::Framed, .SubDevice = subDevice};
    packet.AppendBytes(buffer.GetUnread());
    const TFinding finding = FindPacket(IncomingTemplates, packet.Characters);
    if (!finding.Template && finding.MayComplete)
        return false;

    if (const size_t garbage = finding.Template ? finding.Start : packet.Characters.size(); garbage > 0) {
        DeliverRecognised(buffer, garbage, UnknownPacketName);
        return true;
    }
    packet.Characters.resize(finding.Length);
    packet.Characters.shrink_to_fit();
    packet.Template = finding.Template;
    packet.Name = packet.GetTemplateName();
    DeliverRecognised(buffer, finding.Length, packet.Name);
    QueueIncomingPacket(std::move(packet));
    return true;
}

void TCommunicationHandler::QueueRawPacket(uint32_t subDevice, TIncomingPhysicalPacket& buffer) {
    TLogicalPacket packet{.Kind = TKind::Raw, .SubDevice = subDevice};
    packet.AppendBytes(buffer.GetUnread());
    buffer = {};
    QueueIncomingPacket(std::move(packet));
}

void TCommunicationHandler::DeliverRecognised(TIncomingPhysicalPacket& buffer, size_t count, std::string name) const {
    buffer.Name = std::move(name);
    buffer.Consume(count);
    buffer.DeliverRecognised(TLogPacket(GetContext().GetLog()), Device ? Device->GetLogMask() : 0);
}

void TCommunicationHandler::QueueIncomingPacket(TLogicalPacket packet) {
    {
        std::lock_guard lock(Mutex);
        if (IncomingSize > MaxQueuedBytes)
            return LogReceived(packet, "", TLevel::Warning, " dropped, incoming queue full");
        IncomingSize += sizeof(packet) + std::span(packet.Characters).size_bytes();
        Incoming.push_back(std::move(packet));
    }
    WorkEvent.Set();
}

size_t TCommunicationHandler::CountIncomingPackets() const {
    std::lock_guard lock(Mutex);
    return Incoming.size();
}

// Routing, on the communication thread.

void TCommunicationHandler::ProcessIncomingQueue() {
    std::deque<TLogicalPacket> packets;
    {
        std::lock_guard lock(Mutex);
        packets.swap(Incoming);
        IncomingSize = 0;
    }
    for (const TLogicalPacket& packet : packets)
        RouteIncomingPacket(packet);
}

void TCommunicationHandler::LogReceived(const TLogicalPacket& packet, std::string_view remark, TLevel level,
                                        std::string_view ending) const {
    Log(Concat(Describe(packet), remark, " received over '", Name, "'", ending), level);
}

void TCommunicationHandler::RouteIncomingPacket(const TLogicalPacket& packet) {
    const uint32_t subDevice = packet.SubDevice;
    if (packet.Status == TLogicalPacket::TStatus::WrongChecksum) {
        const std::string correct = packet.Name.empty() ? "" : " (correct checksum: " + packet.Name + ")";
        LogReceived(packet, " with incorrect checksum" + correct, TLevel::Warning);
        return OnChecksumError(subDevice);
    }
    if (packet.Status == TLogicalPacket::TStatus::Notice)
        OnPacketNotice(subDevice);

    auto parameters = ExtractParameters(packet);
    if (!parameters)
        return;
    const TPacketData data{packet.Kind == TKind::Raw ? RawPacketName : packet.GetTemplateName(),
                           MakeSourceId(DeviceNumber, subDevice), std::move(*parameters), packet.ConnectionToken};

    TAutomateId claimant = TakePendingRequest(subDevice).value_or(TAutomateId{});
    OnRoutePacket(subDevice, data.Name, claimant);
    const auto chooseTarget = [&] {
        return claimant != TAutomateId{} ? claimant
                                         : Dispatcher.GetPacketAutomate(data.Name, DeviceNumber, data.Parameters);
    };
    TDelivery delivery = Deliver(packet, data, chooseTarget());
    // An automate may retire just as it is chosen. Asking again loads its successor.
    if (delivery == TDelivery::Ended)
        delivery = Deliver(packet, data, chooseTarget());
    if (delivery == TDelivery::Deactivated)
        Log(Describe(packet) + " packet not processed due to dispatcher deactivation", TLevel::Warning);
    else if (delivery == TDelivery::Ended)
        Log(Describe(packet) + " packet not processed, its automate has ended", TLevel::Warning);
}

TCommunicationHandler::TDelivery TCommunicationHandler::Deliver(const TLogicalPacket& packet, const TPacketData& data,
                                                                TAutomateId target) {
    const std::string ending = Concat(" subdevice: ", packet.SubDevice);
    if (target == TAutomateId{}) {
        LogReceived(packet, " for dispatcher", TLevel::Info, ending);
        Dispatcher.HandleDevicePacket(data);
        return TDelivery::Done;
    }
    const std::string name = Concat("automate: ", ToText(target));
    const auto automate = Dispatcher.GetAutomate(target);
    if (!automate) {
        LogReceived(packet, " for unknown " + name, TLevel::Warning, ending);
        return TDelivery::Done;
    }
    LogReceived(packet, " for " + name, TLevel::Info, ending);
    if (!Dispatcher.IsInitialized() && automate->IsIdle(false))
        return TDelivery::Deactivated;
    return automate->PushPacket(data) ? TDelivery::Done : TDelivery::Ended;
}

/// Nothing, with the reason logged, for a packet that cannot be routed.
std::optional<TParameters> TCommunicationHandler::ExtractParameters(const TLogicalPacket& packet) const {
    if (packet.Template) {
        if (packet.Template->GetDirection() != TPacketTemplate::TDirection::Incoming) {
            LogReceived(packet, " (not an incoming packet template)", TLevel::Warning);
            return std::nullopt;
        }
        if (auto parameters = static_cast<const TIncomingTemplate*>(packet.Template)->ExtractParameters(packet))
            return parameters;
    }
    if (packet.Kind == TKind::Raw)
        return TParameters{LowBytes(packet.Characters)};

    if (packet.Template)
        LogReceived(packet, " without extractable parameters", TLevel::Warning);
    else
        LogReceived(packet, "", TLevel::Info);
    return std::nullopt;
}

}  // namespace orvan
