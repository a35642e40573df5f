#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "base/thread/shared_lock.h"
#include "engine/device/handler_list.h"
#include "engine/dispatch/blocked_postings.h"
#include "engine/dispatch/command_flags.h"
#include "engine/dispatch/guest_book.h"
#include "engine/dispatch/pms_calls.h"
#include "engine/dispatch/receipt_troubles.h"
#include "engine/dispatch/waiting_automates.h"
#include "engine/store/messages.h"
#include "model/automate_id.h"
#include "model/packet_data.h"

namespace orvan {

class TAutomate;
class THttpIncoming;
class TInstanceContext;
class XSOAP;
class XXML;
struct TClientRoom;
struct TGuestWakeup;

/// The hub of an instance: it builds and ends the automates, and owns the message store, the communication handlers
/// and the guest bookkeeping. It and all its members live as long as the instance; `Initialize` and `Shutdown` follow
/// the activations.
///
/// Two more things bear the name: the store's delivery thread, `TMessagesDispatcher`, and automate 1
/// (`TAutomateNumber::Dispatcher`), which is an automate like the others.
///
/// Thread-safe, except that `Initialize` and `Shutdown` must not overlap. The base class is the dispatcher lock, which
/// makes one guest's table writes and messages a unit. Operations marked "waits" wait for automates to end, so their
/// caller holds no lock that an automate may take, and is no automate.
class TDispatcher : public TSharedLock {
public:
    using TAutomatePtr = std::shared_ptr<TAutomate>;
    /// Builds an automate of the given class, or gives null when it cannot be had.
    using TAutomateFactory = std::function<std::unique_ptr<TAutomate>(TDispatcher&, int automateClass)>;

    /// Marks a call from the PMS as being handled. Meanwhile idle automates hold back, none is shut down, and delivery
    /// does not start.
    class [[nodiscard]] TRequestScope {
    public:
        explicit TRequestScope(TDispatcher& dispatcher);
        ~TRequestScope();
        TRequestScope(const TRequestScope&) = delete;
        TRequestScope& operator=(const TRequestScope&) = delete;

    private:
        TDispatcher& Owner;
    };

    /// Only keeps the reference, so the instance need not be complete yet.
    explicit TDispatcher(TInstanceContext& instance);
    /// Shuts down if the owner has not; by then a derived class's hooks are gone.
    virtual ~TDispatcher();

    /// Opens the store and reads the settings; does nothing the second time. Throws when the database is not open.
    void Initialize();
    /// Ends delivery, devices, automates, the connector link and the store, in this order. Waits. A restart keeps the
    /// connector's connection when it can (`TRATClient::Shutdown`), for the devices that it builds next.
    void Shutdown(bool keepConnectorLink = false);
    bool IsInitialized() const { return Initialized; }

    TInstanceContext& GetContext() const { return Instance; }
    TMessages& GetMessageStore() { return MessageStore; }
    THandlerList& GetHandlers() { return Handlers; }
    TGuestBook& GetGuestBook() { return GuestBook; }
    TPmsCalls& GetPmsCalls() { return PmsCalls; }
    TCommandFlags& GetCommandFlags() { return CommandFlags; }
    TBlockedPostings& GetBlockedPostings() { return BlockedPostings; }
    TReceiptTroubles& GetReceiptTroubles() { return ReceiptTroubles; }

    /// The encoding of the PMS's texts; empty for no conversion.
    std::string GetVantorEncoding() const;
    /// The encoding of the point-of-sale files; empty for no conversion.
    std::string GetSystemEncoding() const;
    /// False for a kind whose feature is off.
    bool IsMessageTypeEnabled(int kind) const;
    /// Another thread holds the dispatcher lock or, with `allLocks`, that of the automate map or the handler list.
    bool IsLocked(bool allLocks) const;

    // The factory.

    /// Replaces what was entered under that number before.
    void RegisterFactory(int number, TAutomateFactory factory);
    /// For an automate that is built from (dispatcher, class) or from the dispatcher alone.
    template <typename T>
    void RegisterFactory(int number) {
        RegisterFactory(number, [](TDispatcher& dispatcher, [[maybe_unused]] int automateClass) {
            if constexpr (std::is_constructible_v<T, TDispatcher&, int>)
                return std::make_unique<T>(dispatcher, automateClass);
            else
                return std::make_unique<T>(dispatcher);
        });
    }

    // The automates. Lists are ordered by number and class.

    /// The registered automate, or a new one. For `AnyAutomateClass` the load balancer chooses. Null when the number
    /// has no factory, the balancer's ten are all at work, or the dispatcher or the instance is on its way down.
    TAutomatePtr LoadAutomate(int number, int automateClass, int kind);
    /// Registers the automate and starts its thread; null when that is not possible now. Throws when its id is taken
    /// or it accepts no message kind.
    TAutomatePtr StartAutomate(std::unique_ptr<TAutomate> automate);

    TAutomatePtr GetAutomate(TAutomateId id) const;
    std::vector<TAutomatePtr> GetAutomates() const;
    /// -1 while the dispatcher is not initialized.
    int GetAutomateCount() const;
    TAutomatePtr FindAutomateInState(std::string_view state) const;
    /// Triggers every automate in that state.
    void WakeAutomates(std::string_view state);
    /// A handler of some automate is running.
    bool IsAnyAutomateLocked() const;

    /// Unregisters and ends the automate; its unfinished message is delivered again once its thread has ended. Waits,
    /// at most 30 seconds.
    void RemoveAutomate(const TAutomatePtr& automate);
    /// The same for all of them at once, waiting no longer than `limit` in all, and not for one that was removed
    /// before. Each one that is still running then is logged, and logs its end itself.
    void RemoveAutomates(std::span<const TAutomatePtr> automates, platform::TTimeout limit);
    /// Removes every automate that accepts the kind. Waits.
    void RemoveAutomatesForMessageType(int kind);
    /// Has `ShutdownIdleAutomates` run in 15 seconds, if the instance is active. Takes no lock.
    void ScheduleIdleShutdown();
    /// Ends the automates whose idle time has run out. Waits.
    void ShutdownIdleAutomates();
    /// At a stop: waits for the automates that were asked to end, until a second past the stop's deadline. When one is
    /// still at work then, logs each such automate with its message and calls `TInstanceContext::EndLeavingAutomates`.
    /// Waits.
    void AwaitEndsAtStop();
    /// For a stop that has not got as far as that: logs each automate that is still busy in a step, with its message,
    /// if the automate map's lock can be had within `limit`. True when one does, or the lock could not be had. Takes no
    /// other lock, and waits for no automate.
    bool ReportOverdueAutomates(platform::TTimeout limit);

    // Message delivery.

    /// Has the gate opened after `delay`, unless the operator holds the messages or a deactivation is near.
    void ScheduleStartMessages(platform::TTimeout delay);
    /// Closes the gate and waits for a running pass, by going through the store lock.
    void StopMessages();
    /// The operator's switch; it outlasts activations. Holding stops delivery, and releasing starts it.
    void SetMessagesHeld(bool held);
    /// Deletes every message, and removes the automates that hold one. Waits.
    void ClearMessages();
    /// See `TMessages::WithdrawMessages`. A withdrawn in-house check can be asked for again.
    void WithdrawMessages(const std::function<void()>& deleteRows);
    struct TKilledMessage {
        std::optional<TAutomateId> Holder;
        bool RequestOnItsWay = false;  ///< the PMS may carry the message out all the same
    };
    /// Deletes one message. The automate that holds it sends nothing more for it and is asked to end; it is waited for
    /// a second at most.
    TKilledMessage KillMessage(uint32_t ref);

    // The PMS.

    /// True when the request was handed to the PMS client. Otherwise `automate`, which must be the caller or null, is
    /// triggered once its server is detected. May block while it connects, and holds no lock of the dispatcher then.
    bool SendPacket(int client, const XXML& request, TAutomate* automate);
    /// Triggers the automates that wait for this server and has delivery started. Takes only leaf locks.
    void OnServerIdDetected(int serverId);
    bool HasWaitingAutomates() const { return !GetWaitingAutomates().empty(); }
    std::vector<TAutomateId> GetWaitingAutomates() const { return WaitingAutomates.List(); }

    /// Whether a TRequestScope exists.
    bool IsRequestInProgress() const { return !NoRequestEvent.IsSet(); }
    /// Returns when no TRequestScope exists or `abort` is set.
    void WaitForRequestEnd(platform::TEvent& abort);
    /// Logs a valid document as received from the PMS.
    void LogReceived(const XXML& document) const;

    // What a program may override.

    /// Reads the two encodings. One that is not supported is replaced by "CP1252", in the configuration too.
    virtual void ReadConfig();
    /// Starts the automates that run without messages; the last step of an activation.
    virtual void StartAutomates() {}
    virtual void CreateSwitches() { GuestBook.CreateSwitches(); }
    virtual void OnConsoleCommand(std::string_view /*text*/) {}

    /// The automate that takes a device's packet which answers no request; {0, 0} for none.
    virtual TAutomateId GetPacketAutomate(std::string_view /*name*/, uint32_t /*device*/, const TParameters&) {
        return {};
    }
    /// Gets a packet that no automate takes; true when it was dealt with.
    virtual bool HandleDevicePacket(const TPacketData&) { return false; }
    virtual void OnDeviceState(uint32_t device, TDeviceReport state) { Handlers.OnDeviceState(device, state); }

    /// Gets a call from the PMS that has a body and an unknown function; true when it was taken.
    virtual bool HandleSOAPRequest(std::string_view /*function*/, const XSOAP&) { return false; }
    /// Gets a call that nobody took; true when the dispatcher answers it itself.
    virtual bool HandleOtherRequest(const THttpIncoming&, std::string_view /*action*/, int /*socket*/) { return false; }
    /// Told to the PMS at the login.
    virtual bool SupportsRoomStatus() const { return false; }

    virtual void OnVantorDayChange(const xtime& /*date*/) {}
    virtual void OnRoomStatus(const TClientRoom&, int /*status*/) {}
    virtual void OnWakeupDifference(const TClientRoom&, const TGuestWakeup&, int /*wakeNumber*/, const xtime&) {}
    virtual void OnWakeupOverdue(const TClientRoom&, int /*wakeNumber*/, const xtime&) {}
    virtual void OnGuestMessageAdded(const TClientRoom&, int /*resNo*/, int /*number*/) {}
    virtual void OnGuestMessageRemoved(const TClientRoom&, int /*resNo*/, int /*number*/) {}
    virtual void OnGuestMessagesChanged(const TClientRoom&, int /*resNo*/) {}

protected:
    /// Registers the program's command flags; called by `Initialize`.
    virtual void InitFlags() {}
    /// Has the posting engine spread this kind over that many queue clients; called by `Initialize`.
    virtual void FillBalancerSlots(int /*kind*/, int /*queues*/) {}
    /// The first step of `Shutdown`.
    virtual void OnShutdown() {}

private:
    static constexpr const char* StartMessagesTask = "_start_messages";
    static constexpr const char* IdleShutdownTask = "_shutdown_idle_automates";

    void Log(std::string_view text, TLevel level) const;
    void InitLoadBalancer();
    std::string ReadEncoding(const char* key, std::string_view owner);
    bool IsDeactivationNear() const;
    void StartMessages();
    void RegisterWaitingAutomate(const TRequestTicket& ticket, int serverId, uint64_t detections);

    // The caller holds AutomateLock.
    TAutomatePtr CreateAutomate(int number, int automateClass);
    TAutomatePtr LoadBalancedAutomate(int number);
    void SetLoadBalancer(int number, bool enable);
    void RegisterAutomate(const TAutomatePtr& automate);
    /// False when it was not registered.
    bool Dismiss(const TAutomatePtr& automate);
    int CountAutomates(int number) const;

    void SetAcceptsAutomates(bool accepts);
    TAutomatePtr DismissExpiredAutomate();
    bool AwaitEnd(const TAutomatePtr& automate, platform::TTimeout limit);
    void AwaitEnds(std::span<const TAutomatePtr> automates, platform::TTimeout limit);
    void ReportStillEnding(TAutomate& automate);
    void ReportAtWork(TAutomate& automate);
    void ShutdownAutomates();

    TInstanceContext& Instance;
    std::atomic<bool> Initialized{false};
    std::atomic<bool> ClientLocking{false};
    std::atomic<bool> MessagesHeld{false};

    void OnReceiptTroublesChanged();

    mutable std::mutex StateMutex;  // a leaf
    std::string VantorEncoding;     // guarded by StateMutex
    std::string SystemEncoding;     // guarded by StateMutex
    int RequestCount = 0;           // guarded by StateMutex
    platform::TEvent NoRequestEvent{platform::TEvent::TReset::Manual, true};

    TCommandFlags CommandFlags{Instance};
    TBlockedPostings BlockedPostings;
    TReceiptTroubles ReceiptTroubles{[this] { OnReceiptTroublesChanged(); }};
    TWaitingAutomates WaitingAutomates;
    TMessages MessageStore{*this};
    THandlerList Handlers{*this};
    TGuestBook GuestBook{*this};
    TPmsCalls PmsCalls{*this};

    // Guarded by AutomateLock. Last, so that the automates go before anything they use.
    TSharedLock AutomateLock;
    std::map<int, TAutomateFactory> Factories;
    bool AcceptsAutomates = false;
    bool LoadBalancerEnabled = false;
    bool LoadBalancerActive = false;
    int PosPostings = 0;  // the backlog above which the balancer switches itself on
    std::map<TAutomateId, TAutomatePtr> Automates;
    std::vector<TAutomatePtr> Leaving;  // unregistered, and kept until their threads have ended
};

}  // namespace orvan
