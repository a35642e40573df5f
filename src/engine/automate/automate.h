#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <initializer_list>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/log/log_entry.h"
#include "base/thread/shared_lock.h"
#include "base/thread/xthread.h"
#include "base/time/xtime.h"
#include "base/xml/xml_flags.h"
#include "engine/automate/automate_inbox.h"
#include "engine/automate/automate_number.h"
#include "engine/automate/request_ticket.h"
#include "engine/store/message_kind.h"
#include "model/automate_id.h"
#include "model/message.h"
#include "model/packet_data.h"

namespace orvan {

class TDispatcher;
class TInstanceContext;
class TMessages;
class XSOAP;

/// How a transaction ends.
enum class TIdleReason {
    Finished,         ///< The message is done and leaves the store.
    Timeout,          ///< The message is handled again at once.
    Cleanup,          ///< The message is given up and leaves the store.
    SocketDataError,  ///< Counts a retry. The message is handled again after LocalRetryPause, which grows.
    Retry,            ///< The same.
};

/// What a listing shows of an automate.
struct TAutomateStatus {
    TAutomateId Id;
    uint32_t ThreadId = 0;
    TThreadState ThreadState = TThreadState::Created;
    std::string StateName;
    xtime StateTime;             ///< Invalid before the first change of state.
    platform::TTimeout Timeout;  ///< Of the state, in full; platform::Infinite for none.
    int Retries = 0;
    size_t PacketCount = 0;
    uint32_t MessageRef = 0;
};

/// A packet in an automate's care.
struct TQueuedPacket : TPacketData {
    /// Its share of TAutomate::MaxPacketMemory, which is free again when the packet has gone.
    std::shared_ptr<void> Share;
};

/// A thread that carries out one transaction at a time, as a machine of named states.
///
/// To write one, derive, name the message kinds and states in `InitStates`, and fill in the handlers. All handlers run
/// on the automate's thread under its lock (the base class), and other threads reach it only through its inbox, so a
/// derived class needs no lock of its own. It needs no destructor either: the dispatcher ends the thread before it
/// destroys the object. An exception that leaves a handler stops the program in order.
///
/// The constructor and `InitStates` run on the thread that builds the automate, `InitStates` always under the automate
/// map's lock. The delivery thread builds one for a message under the store lock and the map's; the communication
/// thread loads the function server under the map's lock alone; the transition thread builds those that start with the
/// interface under no lock, and starts them under the map's. They may read the database; anything more belongs in
/// `OnStart`.
class TAutomate : public TSharedLock, public XThread {
public:
    static constexpr int IdleState = 1;
    /// When its timeout runs out, the queued packets or the message are handled again.
    static constexpr int DelayState = 2;
    static constexpr int BusyState = 3;
    /// What the packets that wait for one automate may take together.
    static constexpr size_t MaxPacketMemory = 128 * 1024 * 1024;

    const int AutomateNumber;
    /// Tells the automates of one number apart.
    const int AutomateClass;

    // For any thread, under any lock: nothing in this section waits.

    TAutomateId GetId() const { return {AutomateNumber, AutomateClass}; }
    /// "unknown State" for an id without a name.
    std::string GetStateName() const;
    /// 0 without a message.
    uint32_t GetMessageRef() const { return MessageRef; }
    TAutomateStatus GetStatus() const;
    bool IsAccepted(int kind) const;
    /// Takes no messages, and works on its own timer through `OnTimeout` and `Process`.
    bool IsPeriodic() const;

    /// In the idle state, and no handler runs.
    bool IsIdle(bool requireNoMessage) const;
    /// Another thread holds the automate's lock.
    bool IsLocked() const;
    /// Idle with no timeout left to run out. Never true of a periodic automate, which nothing would build again.
    bool IsIdleExpired() const;
    /// `AssignMessage` would take a message now.
    bool IsAvailable() const;

    /// Gives the automate a copy of the message. False when it has one already or was asked to end.
    bool AssignMessage(const TMessage& message);
    /// Hands over a call from the PMS that the present state waits for. Replies come through a TRequestTicket.
    void AssignResponse(const XSOAP& reply);
    /// False when the automate was asked to end; its successor can be loaded then. A packet beyond `MaxPacketMemory`
    /// is logged and dropped.
    bool PushPacket(TPacketData packet);
    /// Leads to `OnBytesTransmitted`, then `OnTransmitted`.
    void NotifyTransmitted(uint32_t subDevice, size_t length);
    /// Leads to `OnTransmitFailed`, then `OnTrigger`.
    void NotifyTransmitFailed(uint32_t subDevice, size_t bytesSent);
    /// Leads to `OnTrigger`.
    void Trigger() { TriggerEvent.Set(); }

protected:
    TAutomate(TDispatcher& dispatcher, int number, int automateClass = FirstAutomateClass);

    // The handlers.

    /// Calls `Accept` and `AddState`.
    virtual void InitStates() = 0;
    /// The first thing on the new thread.
    virtual void OnStart() {}
    /// Starts the message, and starts it again after a delay, a timeout or a retry.
    virtual void HandleBufferedMessage() = 0;
    /// `DeviceMessage` holds a reply, with the cursor on its top element. By default that finishes the message.
    virtual void HandleDeviceMessage();
    /// There is something in `Packets`. By default they are dropped and the transaction is finished.
    virtual void HandlePackets();
    /// The state's time has run out; in the idle state only for a periodic automate. By default it starts again.
    virtual void OnTimeout();
    /// By default: nothing when busy, `Process` when idle and periodic, `OnAbort` in any state that waits.
    virtual void OnTrigger(bool periodic);
    /// By default the message starts again.
    virtual void OnAbort();
    /// Idle work without a message. By default it throws.
    virtual void Process();
    /// The request that went out last got no usable answer (see TRequestFailure). By default the message starts again
    /// after a pause; TAutomateEx asks the same question again instead.
    virtual void OnRequestFailed(TRequestFailure failure, const std::string& what);
    /// The pause of `AskAgainAfter` is over.
    virtual void OnAskAgain() { SetIdle(TIdleReason::Timeout); }
    /// The PMS answered with a busy code (see TRequestOutcome). By default the state stays, and its timeout, the pause
    /// of the rule, has the message started again.
    virtual void OnBusy(int faultCode, std::string_view faultText);
    /// A usable answer has ended a row of `failures` requests without one. By default it is logged.
    virtual void OnAnsweredAgain(int failures);
    /// The message is done and leaves the store; `BufferedMessage` still holds it.
    virtual void OnMessageDone() {}
    /// The store refused a write and cut a handler short while no message was in hand: what the handler did before is
    /// done, what would have followed is not. By default the automate goes idle. A report may be raised here, for it
    /// waits for room; nothing else may be stored.
    virtual void OnStoreRefused(const std::string& /*text*/) { SetIdle(TIdleReason::Timeout); }
    virtual void OnBytesTransmitted(uint32_t /*subDevice*/, size_t /*length*/) {}
    virtual void OnTransmitted() {}
    virtual void OnTransmitFailed(uint32_t /*subDevice*/, size_t /*bytesSent*/) {}

    void OnException(const std::string& text) override;
    void OnSignal(int signal, const std::string& text) override;

    // For the constructor and `InitStates`.

    /// An automate that accepts TMessageKind::Special first is periodic.
    void Accept(std::initializer_list<int> kinds);
    /// Returns the state's id: 4, 5 and so on. Throws for a name that is taken.
    int AddState(std::string_view name);

    /// Makes a handler into a callback for other threads, which copies its arguments and has the automate's thread run
    /// the handler. The callback may outlive the automate. `Register(code, Bind(&TMyAutomate::OnReply))`
    template <typename TDerived, typename... TArguments>
    std::function<void(TArguments...)> Bind(void (TDerived::*handler)(TArguments...)) {
        return [inbox = Inbox, handler](TArguments... arguments) {
            inbox->Post(
                [handler, arguments...](TAutomate& self) { (static_cast<TDerived&>(self).*handler)(arguments...); });
        };
    }

    // For the handlers. Timeouts are given in full; the waits themselves are platform::LongWait.

    int GetState() const { return State; }
    bool IsInState(std::string_view name) const { return GetStateName() == name; }
    /// Throws for a name that was never added.
    void ChangeState(std::string_view name, platform::TTimeout timeout);
    void ChangeStateById(int id, platform::TTimeout timeout, bool quiet = false);
    void EnterBusy() { ChangeStateById(BusyState, 0ms); }
    /// Enters the delay state.
    void Delay(platform::TTimeout timeout) { ChangeStateById(DelayState, timeout); }
    /// Ends the transaction. Not inside a database transaction.
    void SetIdle(TIdleReason reason = TIdleReason::Finished);

    /// Gives the present state a new timeout, from now and without a log line.
    void SetTimeout(platform::TTimeout timeout);
    /// An event starts the state's timeout afresh, unless its handler calls this to keep the deadline.
    void UpdateTimeout() { WaitDeadline = StateDeadline; }

    /// Has `HandleBufferedMessage` or, without a message, `Process` run if the automate is then idle.
    void SignalMessage() { MessageEvent.Set(); }
    /// Has `HandlePackets` run.
    void SignalPackets() { PacketEvent.Set(); }
    /// Loads a valid document into `DeviceMessage` and runs `HandleDeviceMessage` on it.
    void ReceiveDeviceMessage(XXML document);

    /// For a request that is about to leave; the ticket before lapses. TDispatcher::SendPacket takes one itself.
    TRequestTicket IssueTicket();
    /// Has `OnAskAgain` run after `pause`, in the present state, unless something else happens first.
    void AskAgainAfter(platform::TTimeout pause);

    /// Writes to the main log, behind `LogPrefix`.
    void Log(std::string_view text, TLevel level) const;
    void LogBusy(std::string_view faultText) const;
    void LogReceived() const;
    /// Queues a message that has the text stored as an error and reported to the PMS.
    void RaiseInterfaceError(std::string_view text);
    /// For a write of the message's outcome that was refused, before the message is tried again. A refusal may last,
    /// so the first one of each message is an error, which alerts the operator; the later ones are warnings.
    void ReportRefusal(std::string_view text);

    TDispatcher& Dispatcher;
    TInstanceContext& Instance;
    TMessages& MessageStore;
    /// "automate: 26.1 "
    const std::string LogPrefix;

    /// The automate's own copy of the message in hand.
    std::optional<TMessage> BufferedMessage;
    /// Its command; empty without a message.
    TXmlFlags BufferedCommand;
    /// The request being built, or the reply being handled. It changes only on the automate's thread.
    XXML DeviceMessage;
    /// The "faultstring" of the last reply. `DeviceMessage` lacks it when the fault's code is no number.
    xstring FaultText;
    /// The received packets, oldest first. Handlers take out what they have dealt with.
    std::deque<TQueuedPacket> Packets;
    /// The timeout that `SetIdle` installs. With platform::Infinite the automate never expires.
    platform::TTimeout IdleTimeout = 1h;
    /// Of the present message.
    std::atomic<int> Retries{0};
    /// The requests in a row of the present message that got no usable answer; a usable one ends the row.
    int FailedAnswers = 0;
    /// While a reply is handled: the row that it ends, unless the handler calls this because it cannot take the reply.
    void ContinueRow();

private:
    friend class TDispatcher;
    friend class TRequestTicket;

    /// In the order in which they are served.
    enum class TWakeUp { Inbox, Trigger, Message, Packet, Transmitted, Stop, Timeout, AskAgain };
    using TDeadline = platform::TClock::time_point;
    static constexpr TDeadline Never = TDeadline::max();

    // For the dispatcher.
    bool RetireIfExpired();
    /// That message has been deleted: if it is still the automate's, the request that is out lapses, and nothing more
    /// is sent for it. True when a request for it may have reached the PMS. Any thread.
    bool Withdraw(uint32_t ref);
    bool IsWithdrawn() const;
    void ReturnMessage();
    /// Has the end of the thread logged, for one that is still running after it was waited for. False when it was
    /// asked already.
    bool ReportEnd() { return !EndReported.exchange(true); }

    void Execute() final;
    void OnTerminate() final;
    void OnExit() final;
    bool MayEnd() const;
    TWakeUp Wait();
    void HoldDuringPmsRequest();
    void OnStoreFailure(const std::string& text);
    void Dispatch(TWakeUp wakeUp);
    void OnMessageEvent();
    void OnWaitTimedOut();
    void RestartWait();
    void Defer(TWakeUp wakeUp, platform::TTimeout pause);
    void EnterState(int id, platform::TTimeout timeout);
    void LogStateChange(platform::TTimeout timeout, bool withRef) const;

    void AbandonRequest();
    void AdoptMessage();
    void ParkMessage();
    void FinishMessage();
    void TakeResponse(const XSOAP& reply);
    void TakeFailure(TRequestFailure failure, const std::string& what);
    XXML ReadEntryPoint(const XSOAP& reply) const;

    // Fixed before the thread starts.
    std::vector<int> MessageIDs;
    std::vector<std::string> AutomateStates;  // by id - 1

    const std::shared_ptr<TAutomateInbox> Inbox = std::make_shared<TAutomateInbox>();
    platform::TEvent TriggerEvent;
    platform::TEvent MessageEvent;
    platform::TEvent PacketEvent;
    platform::TEvent TransmittedEvent;
    platform::TEvent StopEvent;

    std::atomic<int> State{IdleState};
    std::atomic<platform::TTimeout> Timeout{platform::Infinite};
    std::atomic<int64_t> StateTime{xtime::InvalidRaw};
    std::atomic<uint32_t> MessageRef{0};  // from the assignment on, so also of an offered message
    std::atomic<uint32_t> WithdrawnRef{0};
    std::atomic<size_t> PacketCount{0};
    std::atomic<bool> EndReported{false};
    // The stop's deadline as it stood when the automate was asked to end. Kept here, for a thread that outlives the
    // wait for it must not call into an instance that is going.
    std::atomic<platform::TClock::time_point> EndBy{platform::TClock::time_point::max()};
    const std::shared_ptr<std::atomic<size_t>> PacketMemory = std::make_shared<std::atomic<size_t>>(0);

    // The automate's thread alone.
    std::optional<TMessage> OfferedMessage;  // assigned, and taken up once the automate is idle
    TDeadline StateDeadline = Never;
    TDeadline WaitDeadline = Never;
    TDeadline DeferredUntil = Never;  // the end of the pause before a retry
    uint32_t RefusedRef = 0;          // the message whose refusal has been reported
    int ReplyEndsRow = 0;             // while a reply is handled, the row of FailedAnswers that it ends
    TWakeUp DeferredWakeUp = TWakeUp::Message;
};

}  // namespace orvan
