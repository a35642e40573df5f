#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/device/device_types.h"
#include "guests/remote_file.h"
#include "platform/clock.h"

namespace orvan {

class TCommunicationHandler;
class TDispatcher;

/// An automate's way to the exchange directory: the connector's file device, the listeners there, and the two data
/// paths. Only the automate's thread uses it. It is a member of the automate:
///
///     TFileExchangeGlobal Exchange{Dispatcher, GetId(), Bind(&TMy::OnRemoteReply), Bind(&TMy::OnRemoteDeviceState)};
///     ...
///     ChangeState("close remote file", ReplyTimeout(Exchange.SendRemoteCommand(Exchange.Commands.Close(fileNo))));
class TFileExchangeGlobal {
public:
    using TReplyListener = std::function<void(const TRemoteFileReply&)>;
    using TStateListener = std::function<void(TDeviceReport)>;

    /// Reads the settings, creates the local directory and attaches. The listeners are called on the connector link's
    /// thread, even just after this object has gone, so make them with TAutomate::Bind. `onReply` gets only the
    /// documents that are for `owner`.
    TFileExchangeGlobal(TDispatcher& dispatcher, TAutomateId owner, TReplyListener onReply, TStateListener onState);
    ~TFileExchangeGlobal();
    TFileExchangeGlobal(const TFileExchangeGlobal&) = delete;
    TFileExchangeGlobal& operator=(const TFileExchangeGlobal&) = delete;

    /// Reads the enabled clients and the two paths again. Not while a file is being worked on, for its path changes.
    /// False when the clients or the settings could not be read: the settings stay as they were, and no file may be
    /// written by them.
    [[nodiscard]] bool ReadSettings();

    /// Takes the file device that the exchange folder was set for, else the first file device, else the first device,
    /// unless it has one already. False when there is none. One that is not the device set is reported as a trouble.
    bool AttachCommunicationHandler();
    /// Ends the calls of the listeners, and lets go of the device.
    void ReleaseCallbacks();

    /// The attached device is set up at the connector at this moment.
    bool ConnectorActive() const;
    /// The attached device is one that works on files.
    bool IsFileHandler() const;
    /// Of the attached device; empty without one.
    std::string GetDeviceName() const;

    /// True when the command was handed to the connector.
    bool SendRemoteCommand(const XXML& command) const;
    /// Queues bytes for an open file; false without a device. The owner hears of them in `OnBytesTransmitted` and
    /// `OnTransmitted`, or in `OnTransmitFailed`.
    bool SendFileData(uint32_t fileNo, std::string bytes, std::chrono::seconds timeout) const;

    /// The connector's path of a file in the exchange directory.
    xstring RemotePath(std::string_view name) const { return RemoteDataPath + xstring(name); }

    const TRemoteFileCommands Commands;
    // As of the construction or the last ReadSettings.
    /// The enabled clients.
    std::vector<int> Clients;
    /// In UTF-8, with a closing "/".
    xstring LocalDataPath;
    /// In single bytes, with a closing "/".
    xstring RemoteDataPath;
    /// The device whose folder RemoteDataPath is; 0 for none named.
    uint32_t ExchangeDevice = 0;

private:
    TDispatcher& Dispatcher;
    const TAutomateId Owner;
    const TReplyListener OnReply;
    const TStateListener OnState;
    void ReportExchangeDevice(bool named) const;

    std::shared_ptr<TCommunicationHandler> Handler;
    uint32_t CallbackKey = 0;
};

/// How long a state waits: for the answer to a command that was sent, or else before it tries again.
constexpr platform::TTimeout ReplyTimeout(bool sent) {
    return sent ? 60s : 5s;
}

}  // namespace orvan
