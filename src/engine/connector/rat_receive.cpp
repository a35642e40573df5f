#include "base/archive/compression.h"
#include "base/json/json.h"
#include "base/text/xstream.h"
#include "engine/connector/rat.h"
#include "engine/connector/rat_frame.h"
#include "engine/context.h"
#include "platform/terminal.h"

namespace orvan {

namespace {

/// An error answer has the type of the frame it refuses, plus this.
constexpr uint32_t ErrorAnswer = 1000;

namespace ConnectorError {
constexpr int UnknownDevice = 300;
constexpr int UnknownSession = 301;
constexpr int ResetNeeded = 302;
}  // namespace ConnectorError

constexpr TFrameType ErrorAnswerTo(TFrameType type) {
    return static_cast<TFrameType>(ErrorAnswer + static_cast<uint32_t>(type));
}

TFrameType TypeOf(const RAT::TRATTag& tag) {
    const auto type = static_cast<TFrameType>(tag.Type);
    return type == ErrorAnswerTo(TFrameType::Data) ? TFrameType::DataRefused : type;
}

/// A body that cannot be inflated stays as it is, and so fails to parse.
std::string BodyOf(const RAT::TRATTag& tag) {
    std::string text = tag.Data;
    if (tag.GetNumber("zip") != 0)
        UncompressString(text);
    return text;
}

}  // namespace

void TRAT::OnPacket(int socket, const RAT::TRATTag& tag) {
    switch (TypeOf(tag)) {
    case TFrameType::Ack:
        break;
    case TFrameType::Nak:
        Log(Concat("received NAK pid: ", tag.Gid, " sid: ", tag.Sid), TLevel::Routine);
        break;
    case TFrameType::Trigger:
        Context.OnNViaEvent(tag.Gid, tag.GetNumber("ref"));
        break;
    case TFrameType::JsonMessage:
        OnJsonMessage(tag);
        break;
    case TFrameType::Data:
    case TFrameType::DataDelivered:
    case TFrameType::DataRefused:
    case TFrameType::Command:
    case TFrameType::SubDeviceConnected:
    case TFrameType::SubDeviceDisconnected:
    case TFrameType::DeviceError:
    case TFrameType::Setup:
    case TFrameType::Activated:
    case TFrameType::Reset:
    case TFrameType::GoingDown:
        if (const auto device = FindDevice(tag.Sid))
            OnDeviceFrame(socket, tag, *device);
        else
            OnUnknownSession(socket, tag);
        break;
    default:
        if (tag.Type > ErrorAnswer)
            OnErrorAnswer(tag);
        else
            platform::PrintErrorLine(Concat("unknown packet: ", tag.Type));
    }
}

void TRAT::OnJsonMessage(const RAT::TRATTag& tag) {
    const auto message = tag.Data.empty() ? std::nullopt : ParseJson(BodyOf(tag));
    if (!message)
        return;
    try {
        Context.OnRATData(*message);
    } catch (const Json::Exception& exception) {
        // A member of an unexpected type is the connector's fault, and must not stop the program.
        Log(Concat("drop json message: ", exception.what()), TLevel::Warning);
    }
}

void TRAT::OnDeviceFrame(int socket, const RAT::TRATTag& tag, TRATDevice& device) {
    const uint32_t handle = tag.GetNumber("hnd");
    const uint32_t reference = tag.GetNumber("ref");

    switch (TypeOf(tag)) {
    case TFrameType::Data:
        Acknowledge(socket, tag, 0);
        device.OnReceived(handle, tag.Data, reference);
        break;
    case TFrameType::DataDelivered:
        device.OnTransmitted(handle, tag.GetNumber("len"), reference);
        break;
    case TFrameType::DataRefused:
        device.OnTransmit(handle, tag.GetNumber("len"), tag.GetNumber("snd"), reference);
        break;
    case TFrameType::Command:
        if (!tag.Data.empty())
            device.OnRemoteCommand(XXML(BodyOf(tag)));
        break;
    case TFrameType::SubDeviceConnected:
        device.OnConnect(handle);
        break;
    case TFrameType::SubDeviceDisconnected:
        device.OnDisconnect(handle);
        break;
    case TFrameType::DeviceError:
        device.OnRemoteError(tag.GetNumber<int>("err"), tag.GetNumber<int>("at"));
        break;
    case TFrameType::Setup:
        device.OnRemoteConstructed();
        break;
    case TFrameType::Activated:
        device.SetRemoteHandles(tag.GetValue("hnd"));
        device.OnRemoteActivated();
        break;
    case TFrameType::Reset:
    case TFrameType::GoingDown:
        device.OnRemoteDeleted();
        if (!Context.IsStopping() && device.RenewSession())
            Log(Concat("trigger 'remote setup' for device '", device.GetName(), "'"), TLevel::Info);
        break;
    default:
        break;
    }
}

void TRAT::OnUnknownSession(int socket, const RAT::TRATTag& tag) {
    switch (const TFrameType type = TypeOf(tag)) {
    case TFrameType::Data:
        Acknowledge(socket, tag, ConnectorError::UnknownSession);
        Log(Concat("receive device data packet for unknown sid: ", tag.Sid), TLevel::Warning);
        break;
    case TFrameType::Command:
    case TFrameType::Setup:
    case TFrameType::Activated:
    case TFrameType::Reset:
    case TFrameType::GoingDown:
        SendFrame(socket, Frame(ErrorAnswerTo(type), tag.Sid).AddKey("err", ConnectorError::UnknownSession));
        break;
    default:
        break;
    }
}

void TRAT::Acknowledge(int socket, const RAT::TRATTag& tag, int error) {
    auto answer = Frame(error == 0 ? TFrameType::DataDelivered : TFrameType::DataRefused, tag.Sid);
    for (const char* key : {"hnd", "ref", "len"})
        answer.AddKey(key, tag.GetValue(key));
    if (error != 0)
        answer.AddKey("snd", "0").AddKey("err", error);
    SendFrame(socket, answer);
}

void TRAT::OnErrorAnswer(const RAT::TRATTag& tag) {
    const auto refused = static_cast<TFrameType>(tag.Type - ErrorAnswer);
    const int error = tag.GetNumber<int>("err");
    const auto device = FindDevice(tag.Sid);

    switch (refused) {
    case TFrameType::Command:
        if (device)
            device->OnRemoteCommand(XXML(Concat("<dc><err>", error, "</err></dc>")));
        break;
    case TFrameType::Setup:
    case TFrameType::Activated:
        if (device)
            OnSetupFailed(*device, refused, error);
        break;
    case TFrameType::Open:
        if (device)
            device->OnOpenFailed(error);
        break;
    case TFrameType::Close:
        break;
    default:
        if (error == ConnectorError::UnknownDevice || error == ConnectorError::UnknownSession)
            Log(Concat("receive packet: ", refused, " for unknown sid: ", tag.Sid), TLevel::Warning);
        else
            platform::PrintErrorLine(Concat("ERR pid: ", refused, " sid: ", tag.Sid, " errcode: ", error));
    }
}

void TRAT::OnSetupFailed(TRATDevice& device, TFrameType type, int error) {
    if (error == ConnectorError::ResetNeeded)
        return ResetRemoteDevice(device.GetSession().Id);
    device.Disable(error, Concat("remote device failed @", type));
    Context.TriggerFunction(TTrigger::DeviceFailed);
}

}  // namespace orvan
