/*
 * Keeps packets in the order of their adding and takes each from waiting to sent and then out.
 * NextOutgoingPacket only picks, so a packet stays eligible until MarkSent or Remove is called for
 * it; RemoveOutgoingPacket later matches a report to it by token. The shared pointer handed out is
 * the packet's identity, so an equal copy is not found.
 */
#include "engine/device/outgoing_queue.h"

#include <algorithm>

namespace orvan {

namespace {

constexpr auto ReportOverdue = 1h;
constexpr std::ptrdiff_t MaxUnreported = 1024;

}  // namespace

void TOutgoingQueue::Append(TOutgoingPhysicalPacket packet) {
    auto shared = std::make_shared<const TOutgoingPhysicalPacket>(std::move(packet));
    std::lock_guard lock(Mutex);
    Entries.push_back({std::move(shared)});
}

TOutgoingQueue::TPacketPtr TOutgoingQueue::NextOutgoingPacket(platform::TClock::time_point now) {
    std::lock_guard lock(Mutex);
    // Sent packets without an expiry never leave here; a report, Remove or the limit in MarkSent
    // ends them.
    Entries.remove_if([now](const TEntry& entry) {
        return entry.State == TState::Sent && entry.Packet->HasExpiredBefore(now - ReportOverdue);
    });

    // With Expiry at 11 s, a packet is due once the time passes 10 s, and then overtakes older
    // ones.
    auto next = std::ranges::find_if(Entries, [now](const TEntry& entry) {
        return entry.State == TState::Waiting && entry.Packet->HasExpired(now);
    });
    if (next == Entries.end())
        next = std::ranges::find(Entries, TState::Waiting, &TEntry::State);
    return next == Entries.end() ? nullptr : next->Packet;
}

platform::TTimeout TOutgoingQueue::TimeToNextExpiry() const {
    std::optional<platform::TClock::time_point> first;
    std::lock_guard lock(Mutex);
    for (const TEntry& entry : Entries) {
        const auto& expiry = entry.Packet->Expiry;
        if (entry.State == TState::Waiting && expiry)
            first = std::min(*expiry, first.value_or(*expiry));
    }
    return first ? platform::TimeUntil(*first - TOutgoingPhysicalPacket::ExpiryMargin) : platform::Infinite;
}

void TOutgoingQueue::MarkSent(const TPacketPtr& packet, uint32_t token, uint32_t subDevice) {
    std::lock_guard lock(Mutex);
    if (const auto entry = std::ranges::find(Entries, packet, &TEntry::Packet); entry != Entries.end())
        *entry = {packet, TState::Sent, token, subDevice};
    // One call adds at most one sent entry, so one removal restores the limit: 1025 become 1024.
    // The oldest is the one appended first, as marking keeps an entry's place.
    if (std::ranges::count(Entries, TState::Sent, &TEntry::State) > MaxUnreported)
        Entries.erase(std::ranges::find(Entries, TState::Sent, &TEntry::State));
}

void TOutgoingQueue::Remove(const TPacketPtr& packet) {
    std::lock_guard lock(Mutex);
    Entries.remove_if([&](const TEntry& entry) { return entry.Packet == packet; });
}

std::optional<TOutgoingQueue::TEntry> TOutgoingQueue::RemoveOutgoingPacket(uint32_t token) {
    std::lock_guard lock(Mutex);
    // The state must match too, because waiting entries carry token 0.
    const auto found = std::ranges::find_if(
        Entries, [token](const TEntry& entry) { return entry.State == TState::Sent && entry.Token == token; });
    if (found == Entries.end())
        return std::nullopt;
    TEntry entry = std::move(*found);
    Entries.erase(found);
    return entry;
}

std::vector<TOutgoingQueue::TEntry> TOutgoingQueue::List() const {
    std::lock_guard lock(Mutex);
    return {Entries.begin(), Entries.end()};
}

}  // namespace orvan
