#include "engine/dispatch/waiting_automates.h"

#include <algorithm>

namespace orvan {

uint64_t TWaitingAutomates::GetDetections() const {
    std::lock_guard lock(Mutex);
    return Detections;
}

void TWaitingAutomates::Park(const TRequestTicket& ticket, int serverId, uint64_t detections) {
    {
        std::lock_guard lock(Mutex);
        if (Detections == detections) {
            std::erase_if(Parked, [](const TParked& parked) { return !parked.Ticket.IsCurrent(); });
            Parked.insert(std::ranges::upper_bound(Parked, serverId, {}, &TParked::ServerId), {ticket, serverId});
            return;
        }
    }
    ticket.Trigger();
}

std::vector<TRequestTicket> TWaitingAutomates::Release(int serverId) {
    return Take([serverId](const TParked& parked) { return parked.ServerId == serverId; });
}

std::vector<TRequestTicket> TWaitingAutomates::ReleaseAll() {
    return Take([](const TParked&) { return true; });
}

std::vector<TRequestTicket> TWaitingAutomates::Take(const std::function<bool(const TParked&)>& matches) {
    std::lock_guard lock(Mutex);
    ++Detections;
    std::vector<TRequestTicket> tickets;
    for (const TParked& parked : Parked) {
        if (matches(parked) && parked.Ticket.IsCurrent())
            tickets.push_back(parked.Ticket);
    }
    std::erase_if(Parked, matches);
    return tickets;
}

std::vector<TAutomateId> TWaitingAutomates::List() const {
    std::lock_guard lock(Mutex);
    std::vector<TAutomateId> ids;
    for (const TParked& parked : Parked) {
        if (parked.Ticket.IsCurrent())
            ids.push_back(parked.Ticket.GetAutomateId());
    }
    return ids;
}

}  // namespace orvan
