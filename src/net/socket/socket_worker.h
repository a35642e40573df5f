#pragma once

#include <string_view>
#include <vector>

#include "base/thread/xthread.h"
#include "net/socket/socket_table.h"
#include "platform/socket.h"

namespace orvan {

class TSocketBase;

/// The one thread that accepts, sends, receives and closes for a socket object, from its start to its `Stop`.
class TSocketWorker final : public XThread {
public:
    TSocketWorker(TSocketBase& owner, uint16_t port);
    ~TSocketWorker() override;

    /// False, with the last socket error set, when the system refuses.
    bool Start();
    /// Has the worker look at the table again. Any thread.
    void Wake() const { Poller.Wake(); }
    /// Waits for the end that was asked for, and complains when it takes long.
    void AwaitEnd();

    TSocketTable Table;

private:
    enum class TProgress { Done, Later, Failed };

    void Execute() override;
    void OnTerminate() override { Wake(); }
    void OnExit() override;
    void OnSignal(int signal, const std::string& text) override;

    bool RunPass();
    void Accept(const platform::TOpenSocket& listener);
    bool IsOverShare(const platform::TOpenSocket& client) const;
    void MakeRoom();
    void Send(TConnection& connection);
    TProgress SendBuffer(TConnection& connection, TSendBuffer& buffer, size_t& budget);
    void FinishBuffer(TConnection& connection, TProgress outcome);
    void Receive(TConnection& connection);
    void DiscardInput(TConnection& connection);
    void RemoveClosing();
    void CountOverLimit(std::string_view why);
    void ReportOverLimit();

    TSocketBase& Owner;
    platform::TSocketPoller Poller;
    std::vector<char> ReceiveBuffer;
    bool AcceptPaused = false;
    uint64_t OverLimit = 0;  // connections closed over the limit since the first was reported
};

}  // namespace orvan
