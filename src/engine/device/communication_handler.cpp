#include "engine/device/communication_handler.h"

#include "base/log/log.h"
#include "base/text/numbers.h"
#include "base/text/xstream.h"
#include "engine/connector/rat_device.h"
#include "engine/context.h"
#include "engine/dispatch/dispatcher.h"
#include "platform/terminal.h"

namespace orvan {
namespace {

/// A number of the operator's configuration: blanks, one sign and the digits that follow, whatever comes after them.
/// 0 when no digit comes first, and for a number beyond T, which would otherwise name another device type or connector.
template <Integer T>
T ReadSetting(std::string_view text) {
    const size_t end = text.find_first_not_of("0123456789", text.find_first_of("0123456789"));
    return ReadWholeNumber<T>(text.substr(0, end)).value_or(0);
}

}  // namespace

TCommunicationHandler::TCommunicationHandler(TDispatcher& dispatcher, std::string name, uint32_t deviceNumber,
                                             std::string_view configuration)
    : Dispatcher(dispatcher), Name(std::move(name)), DeviceNumber(deviceNumber) {
    CreateDevice(configuration);
}

TCommunicationHandler::~TCommunicationHandler() = default;

void TCommunicationHandler::CreateDevice(std::string_view configuration) {
    const auto refuse = [this](std::string_view reason) {
        Log(Concat("communication device '", Name, "' failed ... ", reason), TLevel::Setup);
    };
    if (DeviceNumber == 0)
        return refuse("devicenumber '0' not allowed");
    XXML document(configuration);
    if (!document.IsValid() || !document.Select("\\"))
        return refuse("deviceconfig not valid");

    const xstring typeText = document.GetTag("DeviceType");
    const TDeviceType type{ReadSetting<int32_t>(typeText)};
    if (type < TDeviceType::FileHandler || type > TDeviceType::SocketServerSwarm) {
        refuse("unknown devicetype: " + typeText);
        return GetContext().GetLog().Log(Concat("debug: ", configuration), TLevel::Setup);
    }
    const auto connectorId = ReadSetting<uint32_t>(document.GetTag("CommunicatorID"));
    const bool usesSockets = IsSocketClient(type) || IsSocketServer(type);
    if (usesSockets && connectorId == 0)
        return refuse("missing <CommunicatorID>");

    SingleConnection = type == TDeviceType::SocketClient || type == TDeviceType::SocketServer;
    document.Remove("Config", "CommunicatorID");
    // The connector is told the type that this side works with: "1abc" would be another device there.
    document.Set("Config", "DeviceType", xstring(static_cast<int32_t>(type)));
    if (SingleConnection)
        document.Set("Config", "MaxConnections", "1");
    if (usesSockets)
        document.Set("Config", "SendThread", "1");
    document.Set("Rat", "DeviceNumber", xstring(DeviceNumber));

    GetContext().StartCommunicator();
    Device = std::make_unique<TRATDevice>(*this, connectorId, type, document);
}

TInstanceContext& TCommunicationHandler::GetContext() const {
    return Dispatcher.GetContext();
}

TDeviceType TCommunicationHandler::GetDeviceType() const {
    return Device ? Device->GetDeviceType() : TDeviceType::Unknown;
}

bool TCommunicationHandler::IsDeviceActivated() const {
    return Device && Device->IsActivated();
}

void TCommunicationHandler::Log(std::string_view text, TLevel level) const {
    GetContext().GetLog().Log(Concat("handler: ", text), level);
}

// Templates.

bool TCommunicationHandler::AcceptTemplate(const TPacketTemplate& packetTemplate) const {
    const bool incoming = packetTemplate.GetDirection() == TPacketTemplate::TDirection::Incoming;
    const std::string what =
        Concat(incoming ? "incoming" : "outgoing", " packet template '", packetTemplate.GetName(), "'");
    if (packetTemplate.IsValid())
        Log(Concat(DeviceNumber, " register ", what), TLevel::Routine);
    else
        Log(Concat(DeviceNumber, " ignore ", what, " (not legal)"), TLevel::Warning);
    return packetTemplate.IsValid();
}

void TCommunicationHandler::RegisterIncomingTemplate(TIncomingTemplate packetTemplate) {
    if (AcceptTemplate(packetTemplate))
        IncomingTemplates.push_back(std::move(packetTemplate));
}

void TCommunicationHandler::RegisterOutgoingTemplate(TOutgoingTemplate packetTemplate) {
    if (AcceptTemplate(packetTemplate))
        OutgoingTemplates.push_back(std::move(packetTemplate));
}

// Driving the device.

bool TCommunicationHandler::Activate() {
    if (Device && !(IncomingTemplates.empty() && OutgoingTemplates.empty()))
        return Device->Activate();
    Log(Concat(DeviceNumber, " activate failed, no ", Device ? "packet templates" : "device", " configured"),
        TLevel::Setup);
    return false;
}

void TCommunicationHandler::StopDevice() {
    if (Device)
        Device->Stop();
}

void TCommunicationHandler::Deactivate() {
    if (Device)
        Device->Release();
}

uint64_t TCommunicationHandler::SendCommand(const XXML& command) {
    return Device ? Device->SendCommand(command) : 0;
}

// What the device reports.

void TCommunicationHandler::OnSubDeviceConnected(uint32_t subDevice) {
    Invoke(TDeviceEvent::SubDeviceConnected, {.SubDevice = subDevice});
}

void TCommunicationHandler::OnSubDeviceDisconnected(uint32_t subDevice) {
    {
        // Half a packet must not join the first bytes of the next connection with this number.
        std::lock_guard lock(ReceiveMutex);
        if (const auto entry = ReceiveBuffers.find(subDevice); entry != ReceiveBuffers.end()) {
            ReceivedBytes -= entry->second.Buffer.GetUnread().size();
            ReceiveBuffers.erase(entry);
        }
    }
    Invoke(TDeviceEvent::SubDeviceDisconnected, {.SubDevice = subDevice});
    if (!SingleConnection && GetPendingOwner(subDevice))
        Log(Concat("subdevice: ", subDevice, " disconnected, but still have pending packets"), TLevel::Warning);
}

void TCommunicationHandler::OnDeviceCommand(XXML command) {
    const TDeviceNotice notice{.Command = std::make_shared<const XXML>(std::move(command))};
    if (Invoke(TDeviceEvent::Command, notice))
        return;
    if (notice.Command->IsValid())
        Log("received device command " + notice.Command->Str(), TLevel::Routine);
    else
        Log("received unknown device command", TLevel::Routine);
}

void TCommunicationHandler::OnCommandFailed(uint64_t reference) {
    platform::PrintErrorLine(Concat("TCommunicationHandler::OnCommandFailed ref:", reference));
}

void TCommunicationHandler::OnDeviceState(TDeviceReport state) {
    if (state == TDeviceReport::Lost) {
        // The connections are gone too, and nobody will report them one by one.
        std::lock_guard lock(ReceiveMutex);
        ReceiveBuffers.clear();
        ReceivedBytes = 0;
    }
    WorkEvent.Set();  // Packets may have waited for the activation.
    Invoke(TDeviceEvent::State, {.State = state});
    Dispatcher.OnDeviceState(DeviceNumber, state);
}

void TCommunicationHandler::OnDeviceError(int error) {
    Invoke(TDeviceEvent::Error, {.Error = error});
}

// Who waits for a reply.

void TCommunicationHandler::SetPendingRequest(uint32_t subDevice, TAutomateId automate) {
    std::lock_guard lock(Mutex);
    PendingRequests[subDevice] = automate;
}

std::optional<TAutomateId> TCommunicationHandler::GetPendingOwner(uint32_t subDevice) const {
    std::lock_guard lock(Mutex);
    const auto found = PendingRequests.find(subDevice);
    return found == PendingRequests.end() ? std::nullopt : std::optional(found->second);
}

void TCommunicationHandler::ReleasePendingRequest(uint32_t subDevice, TAutomateId automate) {
    std::lock_guard lock(Mutex);
    if (const auto found = PendingRequests.find(subDevice); found != PendingRequests.end() && found->second == automate)
        PendingRequests.erase(found);
}

std::optional<TAutomateId> TCommunicationHandler::TakePendingRequest(uint32_t subDevice) {
    std::lock_guard lock(Mutex);
    const auto request = PendingRequests.extract(subDevice);
    return request ? std::optional(request.mapped()) : std::nullopt;
}

}  // namespace orvan
