#pragma once

#include <deque>
#include <mutex>
#include <string_view>

#include "base/thread/xthread.h"
#include "net/socket/socket_base.h"

namespace orvan {

/// Queues what a socket object receives, and hands it to the owner in a thread that starts with the first block.
class TSocketDispatcher final : public XThread {
public:
    explicit TSocketDispatcher(TSocketBase& owner) : XThread("TSocketDispatcher"), Owner(owner) {}
    ~TSocketDispatcher() override;

    void Push(TSocketHold socket, std::string_view bytes);
    /// Queues the end of a connection behind its blocks; nothing when the owner has never queued one.
    void PushEnd(TSocketHold socket);
    /// While this holds the worker does not read. It is woken when there is room again.
    bool IsFull() const;

private:
    struct TRecord {
        TSocketHold Hold;
        TDataReceived Block;  ///< No data marks the end of the connection.
    };

    void Execute() override;
    void OnSignal(int signal, const std::string& text) override;

    const TRecord* NextReceived();
    void DeleteReceived();

    TSocketBase& Owner;
    mutable std::mutex Mutex;
    std::deque<TRecord> Queue;  // guarded by Mutex; only the thread removes, so it may read the first one without
};

}  // namespace orvan
