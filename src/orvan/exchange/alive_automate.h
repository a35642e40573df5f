#pragma once

#include <string>

#include "engine/automate/automate.h"
#include "guests/remote_file_writer.h"

namespace orvan {

/// The heartbeat: writes the local time into ALIVE.TXT, by which the tills know that the interface is running.
class TOrvanAliveAutomate final : public TAutomate {
public:
    /// `period` lies between one finished file and the start of the next.
    TOrvanAliveAutomate(TDispatcher& dispatcher, platform::TTimeout period);

private:
    void InitStates() override;
    void OnStart() override;
    void HandleBufferedMessage() override {}
    void Process() override;
    void OnTimeout() override;
    void OnAbort() override;
    void OnBytesTransmitted(uint32_t subDevice, size_t length) override;
    void OnTransmitFailed(uint32_t subDevice, size_t bytesSent) override;
    void OnSignal(int signal, const std::string& text) override;

    void OnRemoteReply(const TRemoteFileReply& reply);
    void OnRemoteDeviceState(TDeviceReport state);

    void ProcessRemoteFile();
    void OnNoResponse();
    void OnRenameFailed(const TRemoteFileReply& reply);
    void SendAgainAfterScan();
    void OnPublished();
    bool WriteRemoteFile();

    const platform::TTimeout Period;
    TFileExchangeGlobal Exchange{Dispatcher, GetId(), Bind(&TOrvanAliveAutomate::OnRemoteReply),
                                 Bind(&TOrvanAliveAutomate::OnRemoteDeviceState)};
    TRemoteFileWriter File;
    platform::TClock::time_point ActiveSince = platform::TClock::now();
};

}  // namespace orvan
