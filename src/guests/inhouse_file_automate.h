#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "engine/automate/dispatcher_automate.h"
#include "guests/remote_file_writer.h"

namespace orvan {

/// Automate 1 for tills that read the guests from a file: every change of a guest or a key card has that file written
/// anew. A derived class supplies the content.
class TInhouseFileAutomate : public TDispatcherAutomate {
protected:
    TInhouseFileAutomate(TDispatcher& dispatcher, std::string_view targetName);

    /// Builds the whole content as of now, and gives what `SendRawPacket` gives for it.
    virtual bool WriteInhouseFile() = 0;
    /// True when the content was handed over.
    bool SendRawPacket(std::string content);
    /// For content that could not be read: nothing is written, the tills keep the file they have, and the attempt is
    /// made again after a pause that grows to a minute.
    void GiveUpUnreadableContent() { ContentUnreadable = true; }

    /// The enabled clients.
    const std::vector<int>& GetClients() const { return Exchange.Clients; }

private:
    void InitStates() override;
    void HandleBufferedMessage() override;
    void OnTimeout() override;
    void OnAbort() override;
    void OnBytesTransmitted(uint32_t subDevice, size_t length) override;
    void OnTransmitFailed(uint32_t subDevice, size_t bytesSent) override;
    void OnSignal(int signal, const std::string& text) override;

    void OnConnectorAnswer(const TRemoteFileReply& reply);
    void OnConnectorState(TDeviceReport state);
    void OnRenameFailed(const TRemoteFileReply& reply);
    void OnPublished();

    void Debounce();
    bool IsSuperseded() const;
    void NextStep();
    void SendStep();
    void EndAttempt(TIdleReason reason);

    TFileExchangeGlobal Exchange{Dispatcher, GetId(), Bind(&TInhouseFileAutomate::OnConnectorAnswer),
                                 Bind(&TInhouseFileAutomate::OnConnectorState)};
    TRemoteFileWriter File;
    xtime StartTime;  ///< Of the last open command.
    int DebounceLooks = 0;
    bool ContentUnreadable = false;
    int UnreadableRuns = 0;  ///< The attempts in a row whose content could not be read.
};

}  // namespace orvan
