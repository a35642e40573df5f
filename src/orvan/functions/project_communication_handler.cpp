/*
 * Turns the bytes of a device into request packets and answer packets back into bytes. On a socket
 * server, ProcessIncomingData cuts one HTTP request from the buffer, stamps it with the token of
 * its connection and queues it, and QueueOutgoingPacket composes the response. Any other device
 * gets raw packets and the base class's way out. The tokens are drawn on first use and forgotten
 * when a sub-device connects or the device reports a state, so an answer meant for an earlier
 * connection no longer matches.
 */
#include "orvan/functions/project_communication_handler.h"

#include "base/text/xstream.h"
#include "db/sql_config.h"
#include "engine/context.h"
#include "engine/dispatch/dispatcher.h"
#include "model/packet_data.h"
#include "model/packet_log.h"
#include "orvan/functions/http_framing.h"
#include "platform/random.h"

namespace orvan {
namespace {

constexpr char GarbageName[] = "Garbage";

}  // namespace

TProjectCommunicationHandler::TProjectCommunicationHandler(TDispatcher& dispatcher, std::string name,
                                                           uint32_t deviceNumber, std::string_view configuration)
    : TCommunicationHandler(dispatcher, std::move(name), deviceNumber, configuration),
      SocketServer(IsSocketServer(GetDeviceType())),
      LogOutgoingData(GetContext().GetConfig().GetBool("Config", "LogOutgoingData")) {}

void TProjectCommunicationHandler::OnSubDeviceConnected(uint32_t subDevice) {
    {
        // Erased before the base class handles the event, so that whatever it sets off finds no
        // token of the previous connection. The lock ends first, because nothing else may be
        // locked under a leaf mutex.
        std::lock_guard lock(TokenMutex);
        ConnectionTokens.erase(subDevice);
    }
    TCommunicationHandler::OnSubDeviceConnected(subDevice);
}

void TProjectCommunicationHandler::OnDeviceState(TDeviceReport state) {
    {
        // While the link is down, connections come and go unreported.
        std::lock_guard lock(TokenMutex);
        ConnectionTokens.clear();
    }
    TCommunicationHandler::OnDeviceState(state);
}

uint32_t TProjectCommunicationHandler::GetConnectionToken(TDispatcher& dispatcher, uint32_t sourceId) {
    // A device that is gone, or whose handler is of another class, gives null here and so token 0.
    const auto handler = std::dynamic_pointer_cast<TProjectCommunicationHandler>(
        dispatcher.GetHandlers().GetHandler(DeviceNumberOf(sourceId)));
    return handler ? handler->GetToken(SubDeviceOf(sourceId)) : 0;
}

uint32_t TProjectCommunicationHandler::GetToken(uint32_t subDevice) {
    std::lock_guard lock(TokenMutex);
    // A missing entry is created as 0, which means not drawn yet. The 1 added to the draw moves a
    // drawn 0 off that mark.
    uint32_t& token = ConnectionTokens[subDevice];
    if (token == 0)
        token = platform::SecureRandom(UINT32_MAX) + 1;
    return token;
}

bool TProjectCommunicationHandler::IsSameConnection(uint32_t subDevice, uint32_t token) {
    // If the token was erased meanwhile, this draws a fresh one, which then differs from the token
    // that the answer carries.
    if (GetToken(subDevice) == token)
        return true;
    // The till that has the number now would take the answer for that to its own request.
    Log(Concat("device '", GetName(), "' subdevice: ", subDevice,
               " is another connection than the one the answer is for (send no response)"),
        TLevel::Info);
    return false;
}

bool TProjectCommunicationHandler::ProcessIncomingData(uint32_t subDevice, TIncomingPhysicalPacket& buffer) {
    if (!SocketServer) {
        QueueRawPacket(subDevice, buffer);
        return true;
    }

    TRequestFrame frame = FrameRequest(buffer.GetUnread(), GetIncomingTemplates());
    switch (frame.Kind) {
    case TRequestFrame::TKind::Incomplete:
        // Nothing has been taken from the buffer, so the same bytes are framed again from their
        // start once more have come.
        return false;
    case TRequestFrame::TKind::Request:
        // Must come before the packet is moved into the queue, as its name is read here.
        DeliverRecognised(buffer, frame.Length, frame.Packet.Name);
        frame.Packet.SubDevice = subDevice;
        frame.Packet.ConnectionToken = GetToken(subDevice);
        QueueIncomingPacket(std::move(frame.Packet));
        return true;
    // Where such a request ends cannot be known, nor so where the next begins. The connection is closed without the
    // 400 that the PMS's port and the GUI's answer: here an answer and the close that must follow it travel apart,
    // through the connector, and the close could overtake the answer.
    case TRequestFrame::TKind::HeaderTooLong:
        LogDrop(subDevice, "request header too long", frame.Length);
        CloseAfterFraming(subDevice);
        break;
    case TRequestFrame::TKind::BadContentLength:
        LogDrop(subDevice, "content-length out of range", frame.Length);
        CloseAfterFraming(subDevice);
        break;
    case TRequestFrame::TKind::Garbage:
        break;
    }
    // Reached by the refused kinds and by garbage. The bytes leave the buffer under their own
    // name, or the next call would frame them again.
    DeliverRecognised(buffer, frame.Length, GarbageName);
    return true;
}

bool TProjectCommunicationHandler::QueueOutgoingPacket(const TLogicalPacket& packet, const TSendOrder& order) {
    if (!SocketServer)
        return TCommunicationHandler::QueueOutgoingPacket(packet, order);

    auto response = ComposeResponse(packet);
    if (!response)
        return false;
    // Logged before the next step, which moves the bytes away.
    if (LogOutgoingData)
        TLogPacket(GetContext().GetLog()).WritePacketLog(*response, packet.GetTemplateName(), MainLog);
    QueueOutgoingBytes(packet.GetTemplateName(), std::move(*response), order);
    return true;
}

void TProjectCommunicationHandler::LogDrop(uint32_t subDevice, std::string_view reason, size_t length) const {
    Log(Concat("device '", GetName(), "' subdevice: ", subDevice, ' ', reason, ", drop ", length, " bytes and close"),
        TLevel::Warning);
}

}  // namespace orvan
