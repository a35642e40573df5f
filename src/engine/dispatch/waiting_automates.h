#pragma once

#include <cstdint>
#include <functional>
#include <mutex>
#include <vector>

#include "engine/automate/request_ticket.h"

namespace orvan {

/// The automates whose request could not be sent, until their PMS server is detected. One that has gone on to
/// something else, or has ended, no longer counts. Thread-safe; its lock is a leaf.
class TWaitingAutomates {
public:
    /// Read it before trying to send, and give it to `Park`.
    uint64_t GetDetections() const;

    /// Triggers the automate at once if a server was detected since `detections`: that may have been its own.
    void Park(const TRequestTicket& ticket, int serverId, uint64_t detections);

    /// Takes out those that wait for this server; the others stay. The caller triggers them.
    std::vector<TRequestTicket> Release(int serverId);

    /// By server id.
    std::vector<TAutomateId> List() const;
    /// Takes out all.
    std::vector<TRequestTicket> ReleaseAll();

private:
    struct TParked {
        TRequestTicket Ticket;
        int ServerId;
    };

    std::vector<TRequestTicket> Take(const std::function<bool(const TParked&)>& matches);

    mutable std::mutex Mutex;
    std::vector<TParked> Parked;  // guarded by Mutex; ordered by server id
    uint64_t Detections = 0;      // guarded by Mutex
};

}  // namespace orvan
