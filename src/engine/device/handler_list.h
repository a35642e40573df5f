#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string_view>
#include <vector>

#include "base/thread/shared_lock.h"
#include "engine/device/device_types.h"
#include "model/automate_id.h"
#include "platform/event.h"

namespace orvan {

class TCommunicationHandler;
class TCommunicationHandlerCommunicate;
class TDispatcher;
class TParameters;

/// Followed by the device number, this names the task that restarts a failed device.
inline constexpr char RestartDeviceTaskPrefix[] = "_restart_dev_";

/// The dispatcher's communication handlers, one for each device, with the thread that serves them and the restarts of
/// failed devices. Thread-safe.
class THandlerList {
public:
    using THandlerPtr = std::shared_ptr<TCommunicationHandler>;

    explicit THandlerList(TDispatcher& dispatcher);
    ~THandlerList();

    void AddHandler(THandlerPtr handler);

    // Look-ups give null when there is no such handler.

    /// The number 0 gives the first handler.
    THandlerPtr GetHandler(uint32_t deviceNumber) const;
    /// The handler after that one; the number 0 gives the first.
    THandlerPtr GetNextHandler(uint32_t deviceNumber) const;
    THandlerPtr GetHandlerByDeviceType(TDeviceType type) const;
    /// All handlers, in the order of their adding.
    std::vector<THandlerPtr> GetHandlers() const;

    /// True when another thread holds the list's lock.
    bool IsLocked() const;

    /// Sends through the device and sub-device of the source id; 0 lets the first device choose a connection.
    /// True when the packet was queued. The sender number 0 is the dispatcher.
    bool SendDevicePacket(TAutomateId sender, std::string_view packetType, const TParameters& parameters,
                          uint32_t sourceId, const TSendOptions& options);

    /// Tells the GUI, and schedules or cancels the device's restart.
    void OnDeviceState(uint32_t deviceNumber, TDeviceReport state);

    // These wait for the communication thread or the connector. The caller holds no lock that automates or the
    // connector link's callbacks may need.

    /// Starts the communication thread, or shows it the changed list and waits up to 5 s until it has taken it. Does
    /// nothing unless the dispatcher is initialised.
    void StartCommunication();
    /// Removes the handler. Unless its activation failed, its remote device is given two seconds to go down.
    void DropHandler(const THandlerPtr& handler, bool activateFailed);
    /// Tells every device that it goes down, and ends the communication thread.
    void StopCommunication();
    /// Deactivates and forgets every handler. The list can be filled again afterwards.
    void ReleaseHandlers();

private:
    friend class TCommunicationHandlerCommunicate;

    /// For the communication thread, which must end when it gets none.
    std::vector<THandlerPtr> TakeHandlersToServe();
    /// False when the running thread has not taken this version of the list in time.
    bool WaitUntilTaken(uint64_t version);
    void StopDevices();
    void ScheduleRestart(uint32_t deviceNumber);

    TDispatcher& Dispatcher;

    TSharedLock HandlerLock;
    std::vector<THandlerPtr> Handlers;  // guarded by HandlerLock
    int RestartCount = 0;               // guarded by HandlerLock; restarts of any device since one came up
    bool Served = false;                // guarded by HandlerLock; the thread will look at the list again
    uint64_t ListVersion = 0;           // guarded by HandlerLock; counts the changes shown to the running thread
    uint64_t TakenVersion = 0;          // guarded by HandlerLock; the last of them that the thread has taken
    platform::TEvent ListTaken{platform::TEvent::TReset::Auto};

    std::mutex ThreadMutex;  // comes before HandlerLock; never taken by the communication thread
    std::unique_ptr<TCommunicationHandlerCommunicate> CommunicationThread;  // guarded by ThreadMutex
};

}  // namespace orvan
