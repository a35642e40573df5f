#include "engine/device/communication_device.h"

#include "base/log/log.h"
#include "base/text/xstream.h"
#include "engine/context.h"
#include "engine/device/communication_handler.h"

namespace orvan {

namespace {

/// The name comes from the settings form, and must not lead out of the logs directory.
std::string TrafficLogName(xstring deviceName) {
    return deviceName.ReplaceAll("/", "_") + ".incoming.log";
}

}  // namespace

TCommunicationDevice::TCommunicationDevice(TCommunicationHandler& handler, TDeviceType type, TTrafficLog trafficLog)
    : Handler(handler), InstanceLog(handler.GetContext().GetLog()), Type(type) {
    if (trafficLog == TTrafficLog::OwnFile || trafficLog == TTrafficLog::Both)
        OwnLogMask = InstanceLog.AddLogFile(handler.GetContext().GetLogsPath() + TrafficLogName(GetName()));
    const bool toMainLog = trafficLog == TTrafficLog::Main || trafficLog == TTrafficLog::Both;
    LogMask = OwnLogMask | (toMainLog ? MainLog : 0);
}

TCommunicationDevice::~TCommunicationDevice() {
    if (OwnLogMask != 0)
        InstanceLog.RemoveLogFile(OwnLogMask);
}

const std::string& TCommunicationDevice::GetName() const {
    return Handler.GetName();
}

void TCommunicationDevice::LogTraffic(std::string_view text) const {
    InstanceLog.Log(Concat("comdev: device '", GetName(), "' ", text), TLevel::Routine);
}

std::optional<TCommunicationDevice::TSendToken> TCommunicationDevice::GetSendToken(uint32_t requested) {
    const auto subDevice = GetSubDevice(requested);
    if (!subDevice)
        return std::nullopt;
    return TSendToken{*subDevice, Tokens.Next()};
}

void TCommunicationDevice::OnReceived(uint32_t subDevice, std::string_view bytes, uint64_t reference) {
    if (LogMask != 0)
        LogTraffic(Concat("received ", bytes.size(), " bytes (subdevice: ", subDevice, " ref: ", reference, ")"));
    Handler.OnReceivedBytes(subDevice, bytes);
}

void TCommunicationDevice::OnTransmitted(uint32_t subDevice, size_t length, uint32_t token) {
    LogTraffic(Concat("transmitted ", length, " bytes successful (subdevice: ", subDevice, " token: ", token, ")"));
    Handler.OnTransmitted(subDevice, length, token);
}

void TCommunicationDevice::OnTransmit(uint32_t subDevice, size_t length, size_t sent, uint32_t token) {
    LogTraffic(Concat("transmit ", length, " bytes failed, ", sent, " bytes written (subdevice: ", subDevice,
                      " token: ", token, ")"));
    Handler.OnTransmitFailed(sent, token);
}

void TCommunicationDevice::OnConnect(uint32_t subDevice) {
    LogTraffic(Concat("subdevice: ", subDevice, " connected"));
    Handler.OnSubDeviceConnected(subDevice);
}

void TCommunicationDevice::OnDisconnect(uint32_t subDevice) {
    LogTraffic(Concat("subdevice: ", subDevice, " disconnected"));
    Handler.OnSubDeviceDisconnected(subDevice);
}

void TCommunicationDevice::OnStateChanged(TDeviceReport state) {
    Handler.OnDeviceState(state);
}

void TCommunicationDevice::OnError(int error) {
    Handler.OnDeviceError(error);
}

}  // namespace orvan
