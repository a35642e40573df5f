#pragma once

#include <json/forwards.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>

namespace orvan {

class TInstanceContext;
class TRATClient;

/// The instance's side of the connector link: it owns the link, and keeps the table of attached connectors.
/// Thread-safe. Only `Start` and `Stop` wait, for the link's socket thread.
class TConnectorLinkOwner {
public:
    explicit TConnectorLinkOwner(TInstanceContext& context) : Context(context) {}

    /// Null before the first `Start`.
    std::shared_ptr<TRATClient> GetLink() const;

    /// Makes sure that the link exists and connects; false when there is none. Changed settings, and a changed station
    /// number, take effect only at a start while the link has no devices, as at the beginning of an activation.
    bool Start();
    void Stop();
    /// Stops a link that no device uses, such as one that a restart kept for devices that did not come.
    void StopUnlessUsed();

    /// The next start builds a new link.
    void DropAtNextStart() { DropRequested = true; }
    /// The next start closes the connection, and connects by the settings as they are then.
    void RecheckAtNextStart() { RecheckRequested = true; }

    // What the link reports, from its socket thread.

    void OnConnected(uint32_t connectorId, int socket, const Json::Value& announcement);
    void OnDisconnected(int socket);
    void OnEvent(uint32_t connectorId, uint32_t kind);

private:
    /// Names this interface to the connector.
    uint32_t GetConnectorCode() const;

    TInstanceContext& Context;
    std::atomic<bool> DropRequested{false};
    std::atomic<bool> RecheckRequested{false};

    std::mutex StartMutex;  // one `Start` or `Stop` at a time; the socket thread never takes it
    mutable std::mutex LinkMutex;
    std::shared_ptr<TRATClient> Link;  // guarded by LinkMutex, a leaf
};

}  // namespace orvan
