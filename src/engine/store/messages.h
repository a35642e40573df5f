#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/exception.h"
#include "base/log/log_entry.h"
#include "base/thread/shared_lock.h"
#include "base/time/xtime.h"
#include "engine/automate/automate_number.h"
#include "engine/store/message_kind.h"
#include "model/message.h"
#include "platform/event.h"
#include "sql/read.h"

namespace orvan {

class TAutomate;
class TDispatcher;
class TInstanceContext;
class TMessagesDispatcher;
class TSQLMessages;
class XXML;
enum class TThreadState;
struct TPostingMessage;

/// A message to be stored.
struct TNewMessage {
    int Kind = 0;
    int Automate = 0;
    int AutomateClass = FirstAutomateClass;
    int Client = 0;
    int QueueClient = 0;
    std::string Command;
    std::string Flags;
    int ResNo = 0;
    uint32_t OriginRef = 0;  ///< For the log: the message that this one follows from.
    xtime ExecuteTime;       ///< Invalid means now.
};

/// What `TMessages::Append` throws when the database refuses the row, as a full disk makes it. A thread that gets it
/// goes on: the work is tried again once there may be room.
class TStoreFailure : public TMyException {
public:
    using TMyException::TMyException;
};

/// A setting of the section "~" that must be stored together with a receipt's postings.
struct TInternalValue {
    std::string Key;
    std::string Value;
};

/// The persistent work queue. The messages with the same automate, class, kind and queue client form one queue, which
/// is delivered in order and one at a time; only the head of each is in memory.
///
/// Thread-safe; the base class is the store lock. The object lives as long as the dispatcher, which opens it for each
/// activation. While it is closed it holds nothing and stores nothing.
class TMessages : public TSharedLock {
public:
    explicit TMessages(TDispatcher& dispatcher);
    ~TMessages();

    /// Loads the queues and starts the delivery thread, with the gate closed. Throws when the database is not open.
    void Open();
    /// Closes the gate for good and waits for the delivery thread. Call it with no lock held.
    void EndDelivery();
    /// After `EndDelivery`: archives the finished messages and compacts the database.
    void Close();
    bool IsOpen() const { return Opened; }
    /// False when the last `Open` could not make the table.
    bool HasTables() const;

    // Storing. A message is queued, counted and logged only once its row is committed.
    // A transaction around any write of the store must be opened by `Transact`, which keeps the lock order.

    /// Returns the new Ref. A failed insert, also into a closed store, throws `TStoreFailure` or, with
    /// Debug/MessageException off, gives 0. It takes `AnyAutomateClass` only for the POS posting automates, and throws
    /// for any other; the postings that `AppendList` stores all have it.
    uint32_t Append(const TNewMessage& message);
    /// The same, and a message that is not stored is logged as lost.
    uint32_t AppendOrReportLoss(const TNewMessage& message);
    /// Work that follows from `origin`, with its client, queue client, reservation and flags. See `AppendOrReportLoss`;
    /// the Ref, or 0.
    uint32_t AppendFollowUp(int kind, int automate, int automateClass, const TMessage& origin, const XXML& command);
    uint32_t AppendFollowUpWithFlags(int kind, int automate, int automateClass, const TMessage& origin,
                                     const XXML& command, const XXML& flags);
    /// A report for the operator, such as an interface error. Outside a transaction it never throws: one that cannot
    /// be stored now is logged, kept in memory and stored with the next that can, or by a later try, in the order
    /// they came. Inside one it is stored as `Append` stores, so that it is undone, or fails, with the work it
    /// belongs to.
    void Report(const TNewMessage& message);
    void ReportFollowUp(int kind, int automate, int automateClass, const TMessage& origin, const XXML& command);
    /// The reports that wait for room, for the operator.
    size_t CountWaitingReports() const;
    /// Stores the reports, all postings of the receipts and the value, or none of them. Every posting, of whatever
    /// kind, gets `AnyAutomateClass`, so that the dispatcher chooses its automate. Does not throw for database errors.
    [[nodiscard]] bool AppendList(std::span<const TPostingMessage> postings,
                                  const std::optional<TInternalValue>& value = std::nullopt,
                                  std::span<const TNewMessage> reports = {});

    /// Runs `work` in one database transaction under the store lock; it may store messages and write other tables.
    /// False when the transaction failed, and an exception passes; either way nothing of it remains. Take the
    /// dispatcher lock first if `work` needs it.
    [[nodiscard]] bool Transact(const std::function<void()>& work);

    // Changing.

    /// Finishes a message, whether it waits or is in work, and brings up the next of its queue. The class is for the
    /// log. False when the row could not be finished; that of a message in work is finished later then.
    bool DeleteMessage(uint32_t ref, int automateClass);
    /// Runs `record` as `Transact` does and finishes the message's row in the same transaction, so that after a kill
    /// there is either the message or its outcome. The queue moves on when its automate then ends the message.
    [[nodiscard]] bool CommitOutcome(uint32_t ref, const std::function<void()>& record);
    /// Runs `deleteRows`, which deletes rows of the table, and takes those messages out of their queues before any can
    /// be handed out. One that an automate holds is carried out all the same.
    void WithdrawMessages(const std::function<void()>& deleteRows);
    /// Makes an unfinished message pending again, if this automate still holds it.
    void ReturnMessage(uint32_t ref, const TAutomate& holder);
    [[nodiscard]] bool ChangeCommand(uint32_t ref, const XXML& command);
    /// Also stores the command, if one is given.
    [[nodiscard]] bool ChangeResNo(uint32_t ref, int resNo, const XXML* command = nullptr);
    /// Moves the finished rows of history mode to "history.messages".
    void ArchiveMessages();

    /// Ends the automates that hold messages, which become pending again once their threads have ended. It waits a few
    /// seconds at most, for all together: hold no lock. One that takes longer keeps its message, through reloads and
    /// reactivations too, but changes its row no more, so that the caller may change the table afterwards.
    void RemoveHolders();
    /// Removes the automates that hold messages, and rebuilds the queues from the table. It waits for those automates,
    /// so call it with no lock held. False when the store or the database is closed.
    bool Reload();
    /// The same, after deleting every message.
    bool Clear();
    /// For a database that has been replaced, whose Refs name other messages: forgets those that were carried out but
    /// could not be finished, and lets no automate that still holds a message finish or change a row by its Ref. Call
    /// it before `Reload`, while delivery is paused.
    void ForgetLeftovers();

    // Asking.

    /// The automate that holds the message, whether it is registered or still ending; null when none does.
    std::shared_ptr<TAutomate> FindHolder(uint32_t ref);
    // These read the table, and a closed store reads as an empty one.

    /// The pending message that follows `after` in its queue, among those of its client.
    SQLite::TRead<std::optional<TMessage>> GetNextMessage(const TMessage& after) const;
    /// Client 0 means any. Finished rows of history mode count too.
    SQLite::TRead<bool> ExistsMessage(int kind, int client = 0) const;
    /// The pending messages, timed ones included. Takes only the database lock.
    SQLite::TRead<int> CountActiveOrders(int client = 0) const;
    /// When the longest waiting due message was queued. Takes only the database lock.
    SQLite::TRead<std::optional<xtime>> GetOldestWaitingTime() const;
    /// The pending, due messages of a kind, from memory. Kind 0 gives the total.
    int GetMessageOrders(int kind) const;
    /// False also while another thread holds the store lock.
    bool IsQueueEmpty() const;
    /// 0 when none was finished since the activation.
    uint32_t GetLastFinishedRef() const { return LastFinishedRef; }

    // Delivery.

    /// Lets delivery run. False when it did already, or has ended.
    bool OpenGate();
    /// Takes no lock, so a pass may still be running: go through the store lock to be sure. False when it was closed.
    bool CloseGate() { return GateOpen.exchange(false); }
    bool IsGateOpen() const { return GateOpen; }
    /// The gate is open, and no TDeliveryPause is in force.
    bool IsDelivering() const { return GateOpen && Pauses == 0; }
    /// Asks for a delivery pass. Takes no lock.
    void SignalWork() { WorkEvent.Set(); }
    /// Nothing while there is no delivery thread. Takes no lock.
    std::optional<TThreadState> GetDeliveryThreadState() const;

private:
    friend class TDeliveryPause;
    friend class TMessagesDispatcher;

    /// The head of one queue.
    struct TEntry {
        TMessage Message;
        std::weak_ptr<TAutomate> Holder;  ///< Of a message that is not pending.
        bool Detached = false;            ///< Held since before the database was replaced.
        bool Outdated = false;            ///< Held since before the table was read again: its row may be newer.
    };

    static bool IsHeld(const TEntry& entry);

    /// How the log shows an empty command: a receipt's postings show it as it is.
    enum class TCommandLine { NamedWhenEmpty, AsIs };

    // The caller holds the store lock.
    uint32_t Insert(const TNewMessage& message, TCommandLine commandLine = TCommandLine::NamedWhenEmpty);
    void OnStored(TMessage row, uint32_t originRef, const xtime& executeTime, TCommandLine commandLine);
    void OnChanged(uint32_t ref, std::function<void(TMessage&)> change);
    void AddQueue(TMessage message);
    TEntry* FindQueued(uint32_t ref);
    void AddOrders(int kind, int delta);
    void CountOrders();
    void LoadQueues();
    void LoadHeads();
    void FollowHeldRows();
    void FinishLeftovers();
    void ScheduleCatchUp();
    void ScheduleTimedMessage();
    std::string GetLastError() const;
    void Log(std::string_view text, TLevel level) const;

    // The caller holds the database lock too.
    void AdvanceQueue(TEntry& entry);
    void OnHeadMissing(const SQLite::TSQLStatus& failure);
    void OnCountMissing(const SQLite::TSQLStatus& failure);
    void DropEntry(TEntry& entry);
    bool IsOutdated(uint32_t ref);

    // Scheduler tasks.
    void OnTimedMessage(uint32_t ref);
    /// True when no report is left waiting.
    bool StoreWaitingReports();
    /// Repeats what a fault of the database has left undone.
    void CatchUp();

    TDispatcher& Dispatcher;
    TInstanceContext& Instance;

    // Guarded by the store lock.
    std::unique_ptr<TSQLMessages> Table;  // null while closed; changed under the database lock as well
    std::vector<TEntry> Queue;            // in the order in which they are offered
    std::map<int, int> Orders;
    std::set<uint32_t> Leftovers;      // carried out, but their rows could not be finished
    bool HeadsMissing = false;         // a read has failed, so a queue without a head need not be empty
    bool CountsMissing = false;        // a count has failed, so Orders are those counted before
    std::set<uint32_t> WaitingQueues;  // keys of queues whose head has the Ref of a message held from before a restore
    bool MessageException = true;
    std::vector<TNewMessage> WaitingReports;  // could not be stored yet, the oldest first

    mutable std::mutex DeliveryMutex;
    std::unique_ptr<TMessagesDispatcher> Delivery;  // guarded by DeliveryMutex, a leaf

    platform::TEvent WorkEvent{platform::TEvent::TReset::Auto};
    std::atomic<bool> Opened{false};
    std::atomic<bool> GateOpen{false};
    std::atomic<int> Pauses{0};
    std::atomic<uint32_t> LastFinishedRef{0};
};

/// No message is handed out from its construction, which waits for a running pass, to the end of the block. It leaves
/// the gate alone, so delivery stays off if someone switches it off meanwhile.
class [[nodiscard]] TDeliveryPause {
public:
    explicit TDeliveryPause(TMessages& store);
    ~TDeliveryPause();
    TDeliveryPause(const TDeliveryPause&) = delete;
    TDeliveryPause& operator=(const TDeliveryPause&) = delete;

private:
    TMessages& Store;
};

}  // namespace orvan
