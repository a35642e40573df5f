// The store's life cycle, its queues in memory and its gate.
#include "engine/store/messages.h"

#include <algorithm>
#include <utility>

#include "base/exception.h"
#include "base/log/log.h"
#include "base/scheduler/scheduler.h"
#include "base/text/xstream.h"
#include "db/sql_config.h"
#include "db/sql_messages.h"
#include "engine/context.h"
#include "engine/dispatch/dispatcher.h"
#include "engine/store/messages_dispatcher.h"

namespace orvan {
namespace {

constexpr const char* TimedMessageTask = "_timed_message";
constexpr const char* CatchUpTask = "_catch_up_messages";
constexpr platform::TTimeout OverdueDelay = 5s;
constexpr platform::TTimeout CatchUpDelay = 5s;
/// How long a reload waits for the automates that hold messages. One that takes longer keeps its message while it ends.
constexpr platform::TTimeout HolderEndLimit = 5s;
/// The key of the total among the counts by kind.
constexpr int AllKinds = 0;

void AddTo(std::map<int, int>& orders, int kind, int delta) {
    if (kind != AllKinds)
        orders[kind] += delta;
    orders[AllKinds] += delta;
}

}  // namespace

TMessages::TMessages(TDispatcher& dispatcher) : Dispatcher(dispatcher), Instance(dispatcher.GetContext()) {}

TMessages::~TMessages() {
    EndDelivery();
}

void TMessages::Open() {
    const scope_lock lock(*this);
    TSQLBase& database = Instance.GetDatabase();
    MY_ASSERT_TEXT(database.IsOpen(), "SQL Database 'Messages' failed");
    {
        const auto databaseLock = database.Lock();
        Table = std::make_unique<TSQLMessages>(database, Instance.GetConfig().GetBool("Debug", "MessageHistory"));
    }
    MessageException = Instance.GetConfig().GetBool("Debug", "MessageException", true);
    LastFinishedRef = 0;
    Opened = true;
    LoadQueues();
    if (!WaitingReports.empty())
        ScheduleCatchUp();

    std::lock_guard deliveryLock(DeliveryMutex);
    Delivery = std::make_unique<TMessagesDispatcher>(*this);
    MY_ASSERT(Delivery->Create() || Delivery->IsLaunched());
}

bool TMessages::HasTables() const {
    const scope_lock lock(*this);
    return Table && Table->HasTables();
}

void TMessages::EndDelivery() {
    std::unique_ptr<TMessagesDispatcher> delivery;  // joined when it goes, which is after the mutex is released
    std::lock_guard lock(DeliveryMutex);
    GateOpen = false;
    delivery.swap(Delivery);
}

void TMessages::Close() {
    const scope_lock lock(*this);
    if (!Opened.exchange(false))
        return;
    Instance.GetScheduler().RemoveTask(TimedMessageTask);
    Instance.GetScheduler().RemoveTask(CatchUpTask);
    FinishLeftovers();
    std::erase_if(Queue, [](const TEntry& entry) { return !IsHeld(entry); });
    Orders.clear();
    HeadsMissing = false;
    CountsMissing = false;
    WaitingQueues.clear();

    const auto databaseLock = Instance.GetDatabase().Lock();
    if (Table->IsOpen()) {
        Table->ArchiveFinishedMessages();
        Table->GetConnection().Vacuum();
    }
    Table.reset();
}

bool TMessages::Reload() {
    const TDeliveryPause pause(*this);
    RemoveHolders();
    const scope_lock lock(*this);
    if (!Table || !Table->IsOpen())
        return false;
    LoadQueues();
    return true;
}

bool TMessages::Clear() {
    const TDeliveryPause pause(*this);
    // First, so that what they store on their way out goes as well.
    RemoveHolders();
    const scope_lock lock(*this);
    if (!Table || !Table->GetConnection().DeleteAll("Messages"))
        return false;
    LoadQueues();
    return true;
}

void TMessages::RemoveHolders() {
    std::vector<TDispatcher::TAutomatePtr> holders;
    {
        const scope_lock lock(*this);
        for (const TEntry& entry : Queue) {
            if (auto holder = entry.Holder.lock(); holder && IsHeld(entry))
                holders.push_back(std::move(holder));
        }
    }
    Dispatcher.RemoveAutomates(holders, HolderEndLimit);

    // The caller changes the rows next: what one that is still ending would store from its copy could undo that.
    const scope_lock lock(*this);
    for (TEntry& entry : Queue)
        entry.Outdated |= IsHeld(entry);
}

// An automate may outlive every wait for it. Until its thread has ended, its message stays its own: no reload or
// reactivation gives it to another, which would ask for a second transaction number and have it booked twice.
bool TMessages::IsHeld(const TEntry& entry) {
    return !entry.Message.Pending && !entry.Holder.expired();
}

// The messages that were carried out but whose rows could not be finished stay out of the queues, through reloads and
// reactivations too: delivered again, they would be carried out twice.
void TMessages::LoadQueues() {
    std::erase_if(Queue, [](const TEntry& entry) { return !IsHeld(entry); });
    FollowHeldRows();
    if (!Leftovers.empty())
        ScheduleCatchUp();
    LoadHeads();
    for (const TEntry& entry : Queue) {
        // Which automate has the number 1 depends on the devices, and those are set up later.
        if (entry.Message.Automate != TAutomateNumber::Dispatcher)
            Dispatcher.LoadAutomate(entry.Message.Automate, entry.Message.AutomateClass, TMessageKind::Special);
    }
    ScheduleTimedMessage();
    const auto pending = Table->CountPendingMessages();
    Log(Concat("kiv active orders: ", pending ? xstring(*pending) : xstring("unknown")), TLevel::Info);
    CountOrders();
}

// A held message occupies the queue that its row is in now, which an import may have changed: the row must not come up
// as the head of that queue, and the queue it has left may go on.
void TMessages::FollowHeldRows() {
    const auto databaseLock = Instance.GetDatabase().Lock();
    for (TEntry& entry : Queue) {
        entry.Outdated = true;
        if (entry.Detached)
            continue;
        // A row that cannot be read keeps the copy that its automate works on, which is outdated already.
        auto row = Table->GetQueuedMessage(entry.Message.Ref);
        if (row && *row) {
            TMessage message = **std::move(row);
            message.Pending = false;
            entry.Message = std::move(message);
        }
    }
}

// Gives a head to every queue that has none.
void TMessages::LoadHeads() {
    const auto databaseLock = Instance.GetDatabase().Lock();
    const auto oldest = Table->ListQueueHeads();
    if (!oldest)
        return OnHeadMissing(oldest.Status());
    WaitingQueues.clear();
    for (std::optional<TMessage> head : *oldest) {
        while (head && Leftovers.contains(head->Ref)) {
            auto next = Table->GetNextQueuedMessage(*head);
            if (!next)
                return OnHeadMissing(next.Status());
            head = *std::move(next);
        }
        if (head)
            AddQueue(std::move(*head));
    }
    HeadsMissing = false;
}

// A message whose queue has a head already stays in the table until its turn comes. So does one whose Ref an automate
// holds from before a restore, and its queue with it, so that no later message overtakes it: they come up once that
// automate is done with its own.
void TMessages::AddQueue(TMessage message) {
    const auto keyOf = [](const TEntry& entry) { return entry.Message.QueueKey(); };
    const uint32_t key = message.QueueKey();
    if (message.MessageID == TMessageKind::Special || std::ranges::count(Queue, key, keyOf) != 0 ||
        WaitingQueues.contains(key))
        return;
    if (FindQueued(message.Ref)) {
        WaitingQueues.insert(key);
        return;
    }
    Queue.push_back({std::move(message)});
    SignalWork();
}

void TMessages::AdvanceQueue(TEntry& entry) {
    AddOrders(entry.Message.MessageID, -1);
    auto next = Table->GetNextQueuedMessage(entry.Message);
    if (next && *next) {
        entry = {**std::move(next)};
        SignalWork();
        return;
    }
    Queue.erase(Queue.begin() + (&entry - Queue.data()));
    // A queue whose next message cannot be read is not empty: its head is looked for again.
    if (!next)
        OnHeadMissing(next.Status());
}

void TMessages::OnHeadMissing(const SQLite::TSQLStatus& failure) {
    if (!std::exchange(HeadsMissing, true))
        Log(Concat("database: reading the messages failed - ", failure.Error), TLevel::Exception);
    ScheduleCatchUp();
}

void TMessages::OnCountMissing(const SQLite::TSQLStatus& failure) {
    if (!std::exchange(CountsMissing, true))
        Log(Concat("database: counting the messages failed - ", failure.Error), TLevel::Exception);
    ScheduleCatchUp();
}

void TMessages::ForgetLeftovers() {
    const scope_lock lock(*this);
    Leftovers.clear();
    for (TEntry& entry : Queue)
        entry.Detached = IsHeld(entry);
}

void TMessages::FinishLeftovers() {
    // A restore pauses delivery, and until its `Reload` a Ref may name another row.
    if (Pauses == 0)
        std::erase_if(Leftovers, [this](uint32_t ref) { return Table->FinishMessage(ref); });
}

void TMessages::ScheduleCatchUp() {
    Instance.GetScheduler().AddTask([this] { CatchUp(); }, CatchUpDelay, CatchUpTask, TTaskFlags::UnlessPending);
}

void TMessages::CatchUp() {
    const scope_lock lock(*this);
    if (!Table)
        return;
    FinishLeftovers();
    if (!Leftovers.empty() || !StoreWaitingReports())
        ScheduleCatchUp();
    if (HeadsMissing)
        LoadHeads();
    if (HeadsMissing || CountsMissing)
        CountOrders();
    ScheduleTimedMessage();
}

TMessages::TEntry* TMessages::FindQueued(uint32_t ref) {
    const auto found = std::ranges::find(Queue, ref, [](const TEntry& entry) { return entry.Message.Ref; });
    return found == Queue.end() ? nullptr : &*found;
}

std::shared_ptr<TAutomate> TMessages::FindHolder(uint32_t ref) {
    const scope_lock lock(*this);
    const TEntry* entry = FindQueued(ref);
    return entry && IsHeld(*entry) ? entry->Holder.lock() : nullptr;
}

void TMessages::ReturnMessage(uint32_t ref, const TAutomate& holder) {
    const scope_lock lock(*this);
    TEntry* entry = FindQueued(ref);
    if (!entry || entry->Holder.lock().get() != &holder)
        return;
    const auto databaseLock = Instance.GetDatabase().Lock();
    // It goes out again as its row is now, which an import may have changed. One deleted, finished or timed meanwhile
    // does not, nor one whose Ref may name another row now. A closed store reads it back when it opens.
    if (!Table || entry->Detached)
        return DropEntry(*entry);
    // One whose row cannot be read is dropped as well, and its queue's head is read again with the others.
    if (auto row = Table->GetQueuedMessage(ref); row && *row) {
        *entry = {**std::move(row)};
        SignalWork();
        return;
    }
    DropEntry(*entry);
}

// The next head of its queue is read from the table.
void TMessages::DropEntry(TEntry& entry) {
    Queue.erase(Queue.begin() + (&entry - Queue.data()));
    if (!Table)
        return;
    LoadHeads();
    CountOrders();
}

void TMessages::AddOrders(int kind, int delta) {
    AddTo(Orders, kind, delta);
}

// Counts that cannot be read are not 0: the last ones stay until they can.
void TMessages::CountOrders() {
    const auto counts = Table->ListQueueCounts();
    if (!counts)
        return OnCountMissing(counts.Status());
    std::map<int, int> orders;
    const auto add = [&orders](int kind, int delta) { AddTo(orders, kind, delta); };
    for (const auto& [kind, count] : *counts)
        add(kind, count);
    // One that is in work counts until its automate is done, even if its row has gone or is no longer due.
    for (const TEntry& entry : Queue) {
        if (entry.Message.Pending)
            continue;
        const auto row = Table->GetQueuedMessage(entry.Message.Ref);
        if (!row)
            return OnCountMissing(row.Status());
        if (!*row)
            add(entry.Message.MessageID, 1);
    }
    // One that was carried out does not, even while its row is still there.
    for (const uint32_t ref : Leftovers) {
        const auto row = Table->GetQueuedMessage(ref);
        if (!row)
            return OnCountMissing(row.Status());
        if (*row)
            add((*row)->MessageID, -1);
    }
    Orders = std::move(orders);
    CountsMissing = false;
}

void TMessages::ScheduleTimedMessage() {
    const auto databaseLock = Instance.GetDatabase().Lock();
    const auto read = Table->GetNextTimedMessage();
    if (!read)
        return ScheduleCatchUp();
    const std::optional<TTimedMessage>& next = *read;
    if (!next)
        return;
    const xtime& time = next->ExecuteTime;
    const platform::TTimeout delay = time.IsDue() ? OverdueDelay : std::chrono::seconds(-time.ElapsedSeconds());
    Instance.GetScheduler().AddTask([this, ref = next->Ref] { OnTimedMessage(ref); }, delay, TimedMessageTask,
                                    TTaskFlags::Replace);
}

SQLite::TRead<std::optional<TMessage>> TMessages::GetNextMessage(const TMessage& after) const {
    const scope_lock lock(*this);
    return Table ? Table->GetNextQueuedMessage(after, after.Client) : std::optional<TMessage>();
}

SQLite::TRead<bool> TMessages::ExistsMessage(int kind, int client) const {
    const scope_lock lock(*this);
    return Table ? Table->FindMessage(kind, client) : false;
}

SQLite::TRead<int> TMessages::CountActiveOrders(int client) const {
    const auto lock = Instance.GetDatabase().Lock();
    return Table ? Table->CountPendingMessages(client) : 0;
}

SQLite::TRead<std::optional<xtime>> TMessages::GetOldestWaitingTime() const {
    const auto lock = Instance.GetDatabase().Lock();
    return Table ? Table->GetOldestWaitingTime() : std::optional<xtime>();
}

int TMessages::GetMessageOrders(int kind) const {
    const scope_lock lock(*this);
    const auto found = Orders.find(kind);
    return found == Orders.end() ? 0 : found->second;
}

bool TMessages::IsQueueEmpty() const {
    const try_scope_lock lock(*this);
    return lock && Queue.empty() && !HeadsMissing;
}

bool TMessages::OpenGate() {
    std::lock_guard lock(DeliveryMutex);
    if (!Delivery || GateOpen.exchange(true))
        return false;
    SignalWork();
    return true;
}

std::optional<TThreadState> TMessages::GetDeliveryThreadState() const {
    std::lock_guard lock(DeliveryMutex);
    return Delivery ? std::optional(Delivery->GetThreadState()) : std::nullopt;
}

void TMessages::Log(std::string_view text, TLevel level) const {
    Instance.GetLog().Log(text, level);
}

TDeliveryPause::TDeliveryPause(TMessages& store) : Store(store) {
    const scope_lock lock(Store);
    ++Store.Pauses;
}

TDeliveryPause::~TDeliveryPause() {
    --Store.Pauses;
    Store.SignalWork();
}

}  // namespace orvan
