#pragma once

#include <cstdint>
#include <list>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "engine/device/device_types.h"
#include "model/automate_id.h"
#include "platform/clock.h"

namespace orvan {

/// Who sends a packet, where to, and how.
struct TSendOrder {
    TAutomateId Sender;
    uint32_t SubDevice = 0;
    TSendOptions Options;
};

struct TOutgoingPhysicalPacket {
    /// A packet expires a second after its timeout, and is due less than a second before that.
    static constexpr platform::TTimeout ExpiryMargin = std::chrono::seconds(1);

    bool HasExpired(platform::TClock::time_point now) const { return Expiry && *Expiry - now < ExpiryMargin; }
    bool HasExpiredBefore(platform::TClock::time_point then) const { return Expiry && *Expiry <= then; }

    std::string Name;
    std::string Bytes;
    TSendOrder Order;
    std::optional<platform::TClock::time_point> Expiry;
};

/// The packets of one handler that wait for their turn or for their transmit report. Thread-safe.
class TOutgoingQueue {
public:
    using TPacketPtr = std::shared_ptr<const TOutgoingPhysicalPacket>;

    enum class TState { Waiting = 0, Sent = 1 };
    struct TEntry {
        TPacketPtr Packet;
        TState State = TState::Waiting;
        uint32_t Token = 0;      ///< Of a sent packet.
        uint32_t SubDevice = 0;  ///< Where it really went.
    };

    void Append(TOutgoingPhysicalPacket packet);

    /// A waiting packet that has expired, else the first waiting one, else null. It stays in the queue.
    /// Forgets sent packets whose report is overdue by an hour.
    TPacketPtr NextOutgoingPacket(platform::TClock::time_point now);
    /// The time until the first waiting packet expires; infinite when none will.
    platform::TTimeout TimeToNextExpiry() const;

    /// When too many packets wait for their report, the oldest is forgotten.
    void MarkSent(const TPacketPtr& packet, uint32_t token, uint32_t subDevice);
    void Remove(const TPacketPtr& packet);
    /// Takes out the packet that was sent with this token, if there is one.
    std::optional<TEntry> RemoveOutgoingPacket(uint32_t token);

    std::vector<TEntry> List() const;

private:
    mutable std::mutex Mutex;
    std::list<TEntry> Entries;  // guarded by Mutex
};

}  // namespace orvan
