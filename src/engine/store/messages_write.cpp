// The store's writes. Each changes the table first; memory and the log follow the commit.
#include <algorithm>
#include <tuple>

#include "base/exception.h"
#include "base/text/xstream.h"
#include "base/xml/xxml.h"
#include "db/sql_config.h"
#include "db/sql_messages.h"
#include "engine/context.h"
#include "engine/dispatch/dispatcher.h"
#include "engine/store/messages.h"
#include "model/posting_records.h"
#include "platform/terminal.h"

namespace orvan {
namespace {

/// So that a disk that stays full does not use up the memory as well.
constexpr size_t MaxWaitingReports = 1000;

// Gives the store's log lines their common prefix: AboutRef(41, "deleted") becomes "database: ref:
// 41 deleted".
template <typename... TValues>
xstring AboutRef(uint32_t ref, const TValues&... values) {
    return Concat("database: ref: ", ref, ' ', values...);
}

xstring AppendFailure(std::string_view error) {
    return Concat("database: message append failed - ", error);
}

// ExecuteTime is left out, so it stays invalid and the copy counts as due now. OnTimedMessage
// relies on this. The origin's Ref goes into OriginRef and is used for the log alone.
TNewMessage CopyOf(const TMessage& origin) {
    return {.Kind = origin.MessageID,
            .Automate = origin.Automate,
            .AutomateClass = origin.AutomateClass,
            .Client = origin.Client,
            .QueueClient = origin.QueueClient,
            .Command = origin.Command,
            .Flags = origin.Flags,
            .ResNo = origin.ResNo,
            .OriginRef = origin.Ref};
}

// Starts from the whole origin, so client, queue client, reservation number and flags carry over;
// just the kind, the automate with its class, and the command are replaced.
TNewMessage FollowUpOf(const TMessage& origin, int kind, int automate, int automateClass, const XXML& command) {
    TNewMessage message = CopyOf(origin);
    message.Kind = kind;
    message.Automate = automate;
    message.AutomateClass = automateClass;
    message.Command = command.Str();
    return message;
}

TNewMessage MessageOf(const TPostingMessage& posting) {
    return {.Kind = posting.MessageID,
            .Automate = posting.Automate,
            .AutomateClass = AnyAutomateClass,
            .Client = posting.Client,
            .QueueClient = posting.QueueClient,
            .Command = posting.Command,
            .ResNo = posting.ResNo};
}

}  // namespace

uint32_t TMessages::Append(const TNewMessage& message) {
    // Tested before a lock is taken or a row is written, so a refused message leaves no trace in
    // the table.
    if (message.AutomateClass == AnyAutomateClass && message.Automate != TAutomateNumber::PosPosting &&
        message.Automate != TAutomateNumber::PosGuestPosting) {
        platform::PrintErrorLine(Concat("automate: ", message.Automate, " :", message.Kind));
        MY_THROW("0");
    }

    const scope_lock lock(*this);
    // The store lock comes first and the database lock second. Keep this order wherever both are
    // needed, or two threads could each wait for the other. Both stay held until the error text
    // has been read.
    const auto databaseLock = Instance.GetDatabase().Lock();
    if (const uint32_t ref = Insert(message))
        return ref;
    const std::string error = GetLastError();
    Log(AppendFailure(error), TLevel::Exception);
    if (MessageException)
        throw TStoreFailure(error, __FILE__, __LINE__, __func__);
    return 0;
}

uint32_t TMessages::AppendFollowUp(int kind, int automate, int automateClass, const TMessage& origin,
                                   const XXML& command) {
    return AppendOrReportLoss(FollowUpOf(origin, kind, automate, automateClass, command));
}

uint32_t TMessages::AppendFollowUpWithFlags(int kind, int automate, int automateClass, const TMessage& origin,
                                            const XXML& command, const XXML& flags) {
    TNewMessage message = FollowUpOf(origin, kind, automate, automateClass, command);
    message.Flags = flags.Str();
    return AppendOrReportLoss(message);
}

void TMessages::Report(const TNewMessage& message) {
    const scope_lock lock(*this);
    // Transact holds the store lock for its whole run, so with that lock taken here, a transaction
    // it opened can only be this thread's own. The database lock lasts just for this if statement.
    if (const auto databaseLock = Instance.GetDatabase().Lock();
        Instance.GetDatabase().GetConnection().InTransaction()) {
        // Stands outside the try below, so that a TStoreFailure reaches the work that owns the
        // transaction.
        Append(message);
        return;
    }
    try {
        // A report never overtakes one that waits.
        if (StoreWaitingReports() && Table) {
            // StoreWaitingReports also gives true when nothing waits in a closed store, hence the
            // separate test of Table before this point.
            const auto databaseLock = Instance.GetDatabase().Lock();
            if (Insert(message) != 0)
                return;
        }
        // At the limit the new report is dropped and the older ones stay: with 1000 waiting, the
        // next one survives only as this log line.
        if (WaitingReports.size() >= MaxWaitingReports) {
            Log(Concat("database: report lost: ", message.Command), TLevel::Error);
            return;
        }
        // Only the step from none to one raises the trouble for the operator; later reports just
        // add their own log line. StoreWaitingReports clears the trouble once the list is empty
        // again.
        if (WaitingReports.empty()) {
            const std::string error = GetLastError();
            Log(Concat("database: a report is kept until it can be stored - ", error), TLevel::Exception);
            Dispatcher.GetReceiptTroubles().Set(TReceiptTroubles::TSubject::Store,
                                                Concat("The database refuses to store (", error,
                                                       "); is the disk full? Orvan tries again until it has room."));
        }
        // The log has it too, for a stop before there is room ends what memory holds.
        Log(Concat("database: report waits: ", message.Command), TLevel::Warning);
        WaitingReports.push_back(message);
        ScheduleCatchUp();
    } catch (const std::exception& failure) {
        // An exception here, such as a failed allocation while the report is copied into the list,
        // ends as a line on the terminal, and the caller's work goes on.
        platform::PrintErrorLine(Concat("database: report lost - ", failure.what()));
    } catch (...) {
        platform::PrintErrorLine("database: report lost");
    }
}

void TMessages::ReportFollowUp(int kind, int automate, int automateClass, const TMessage& origin, const XXML& command) {
    Report(FollowUpOf(origin, kind, automate, automateClass, command));
}

size_t TMessages::CountWaitingReports() const {
    const scope_lock lock(*this);
    return WaitingReports.size();
}

// Takes no store lock itself, so the caller must hold it, as Report does.
bool TMessages::StoreWaitingReports() {
    if (WaitingReports.empty())
        return true;
    if (!Table)
        return false;
    const auto databaseLock = Instance.GetDatabase().Lock();
    // The search does the storing: its predicate inserts each report in turn and stops at the
    // first that gets no Ref. If the third of three is refused, firstLeft points at it, the first
    // two are erased as stored, and the third stays at the front for the next try.
    const auto firstLeft =
        std::ranges::find_if(WaitingReports, [this](const TNewMessage& report) { return Insert(report) == 0; });
    const auto stored = firstLeft - WaitingReports.begin();
    WaitingReports.erase(WaitingReports.begin(), firstLeft);
    if (WaitingReports.empty()) {
        // The number covers this call alone: if five waited and an earlier call stored three, the
        // line says 2.
        Log(Concat("database: ", stored, " waiting reports stored"), TLevel::Info);
        Dispatcher.GetReceiptTroubles().Clear(TReceiptTroubles::TSubject::Store);
    }
    return WaitingReports.empty();
}

uint32_t TMessages::AppendOrReportLoss(const TNewMessage& message) {
    const uint32_t ref = Append(message);
    if (ref == 0) {
        Log(Concat("database: message lost: '", GetMessageName(message.Kind), "' for automate: ", message.Automate, '.',
                   message.AutomateClass, message.OriginRef != 0 ? Concat(" #", message.OriginRef) : "", ' ',
                   message.Command),
            TLevel::Error);
    }
    return ref;
}

bool TMessages::AppendList(std::span<const TPostingMessage> postings, const std::optional<TInternalValue>& value,
                           std::span<const TNewMessage> reports) {
    // Nothing to store counts as success even while the store is closed, where Transact would give
    // false.
    if (postings.empty() && !value && reports.empty())
        return true;
    // A write that fails dooms the transaction, so its result tells all.
    return Transact([&] {
        for (const TNewMessage& report : reports)
            Insert(report);
        for (const TPostingMessage& posting : postings)
            Insert(MessageOf(posting), TCommandLine::AsIs);
        if (value)
            Instance.GetConfig().SetValue(TSQLConfig::StateSection, value->Key, value->Value);
    });
}

// If the work throws, Commit is never reached and the transaction object is destroyed during
// unwinding, so the exception passes with nothing stored.
bool TMessages::Transact(const std::function<void()>& work) {
    const scope_lock lock(*this);
    if (!Table) {
        Log(AppendFailure(GetLastError()), TLevel::Exception);
        return false;
    }
    auto transaction = Table->BeginTransaction();
    // Without a transaction the work is skipped, since its writes would otherwise stand on their
    // own. The result is still taken from Commit.
    if (transaction)
        work();
    if (transaction.Commit())
        return true;
    Log(AppendFailure(transaction.Status().Error), TLevel::Exception);
    return false;
}

// Gives 0 both for a closed store and for a refused row, and logs neither; reporting is left to
// the caller.
uint32_t TMessages::Insert(const TNewMessage& message, TCommandLine commandLine) {
    if (!Table)
        return 0;
    // A time that has come is replaced by the invalid time, because OnStored tells timed messages
    // by IsValid alone. A time one minute ago is therefore queued at once, while one an hour ahead
    // stays valid and goes to the scheduler.
    const xtime executeTime = message.ExecuteTime.IsDue() ? xtime() : message.ExecuteTime;
    TMessage row{.Automate = message.Automate,
                 .AutomateClass = message.AutomateClass,
                 .Client = message.Client,
                 .QueueClient = message.QueueClient,
                 .MessageID = message.Kind,
                 .ResNo = message.ResNo,
                 .Command = message.Command,
                 .Flags = message.Flags,
                 .MessageType = GetMessageName(message.Kind)};
    const uint32_t ref = row.Ref = Table->InsertMessage(row, executeTime);
    if (ref != 0) {
        // The row is moved into the callback, which may run long after this call if an outer
        // transaction is open. That is why the Ref is also kept in a local for the return.
        Table->AfterCommit([this, row = std::move(row), originRef = message.OriginRef, executeTime,
                            commandLine]() mutable { OnStored(std::move(row), originRef, executeTime, commandLine); });
    }
    return ref;
}

void TMessages::OnStored(TMessage row, uint32_t originRef, const xtime& executeTime, TCommandLine commandLine) {
    xstream line;
    // The cast shows a negative reservation number as a large one: -1 is logged as 4294967295.
    line << "stored '" << row.MessageType << "' resno: " << static_cast<uint32_t>(row.ResNo)
         << " client: " << row.Client << " automate: " << row.Automate << '.' << row.AutomateClass;
    if (originRef != 0)
        line << " #" << originRef;
    if (executeTime.IsValid())
        line << " (timed " << executeTime.Format("%Y.%m.%d %H:%M:%S") << ')';
    Log(AboutRef(row.Ref, line.str()), TLevel::Info);
    const bool named = row.Command.empty() && commandLine == TCommandLine::NamedWhenEmpty;
    Log(AboutRef(row.Ref, named ? "without command flags" : row.Command), TLevel::Routine);

    // A timed message enters neither Orders nor Queue yet. OnTimedMessage later replaces it with
    // an untimed copy, which comes through here again and takes the other branch.
    if (executeTime.IsValid()) {
        ScheduleTimedMessage();
    } else {
        AddOrders(row.MessageID, 1);
        // As the head of its queue it might overtake older messages, which would then never be looked for.
        if (!HeadsMissing)
            AddQueue(std::move(row));
    }
}

void TMessages::OnTimedMessage(uint32_t ref) {
    const scope_lock lock(*this);
    if (!Table)
        return;
    // The row may have been deleted, or an earlier one stored, since the task was scheduled.
    // A read that fails leaves the row as it is; the next schedule tries again.
    const auto next = Table->GetNextTimedMessage();
    // Three things must hold: the read worked, it found a row, and that row is the one this task
    // was scheduled for. If the task was for 41 but 38 is now next, nothing is converted and the
    // call below schedules anew.
    const auto row = next && *next && (*next)->Ref == ref ? Table->GetMessage(ref) : std::optional<TMessage>();
    if (row && *row) {
        // After a failure the row is still the next one, and is tried again.
        std::ignore = Transact([&] {
            // The copy gets a new Ref and is logged with the old one as its origin. Storing it and
            // finishing the timed row share one transaction, so the work can be neither lost nor
            // doubled between the two.
            Insert(CopyOf(**row));
            Table->FinishMessage(ref);
        });
    }
    ScheduleTimedMessage();
}

bool TMessages::DeleteMessage(uint32_t ref, int automateClass) {
    const scope_lock lock(*this);
    const auto databaseLock = Instance.GetDatabase().Lock();
    // Null for a message that is not in memory, such as one waiting behind the head of its queue.
    // Its row can still be finished.
    TEntry* entry = FindQueued(ref);
    xstring line = AboutRef(ref, "deleted");
    if (entry)
        line += Concat(" by automate: ", entry->Message.Automate, '.', automateClass);
    // The Ref may name a different message in the present table, so only the entry in memory goes
    // and no row is touched.
    if (entry && entry->Detached) {
        Log(Concat(line, " in the database that was replaced since"), TLevel::Info);
        DropEntry(*entry);
        return true;
    }

    const bool finished = Table && Table->FinishMessage(ref);
    if (finished) {
        Log(line, TLevel::Info);
        LastFinishedRef = ref;
        // An earlier attempt may have failed and left the Ref here.
        Leftovers.erase(ref);
    } else {
        Log(Concat(line, " failed - ", GetLastError()), TLevel::Exception);
    }

    // A message that was carried out leaves its queue even if its row stays, or it would be carried out again.
    const bool leftover = !finished && entry && !entry->Message.Pending;
    // A pending message whose row cannot be finished is no leftover: it keeps its place and may
    // still be delivered. Only one that was handed out is taken from its queue regardless.
    if (leftover) {
        Leftovers.insert(ref);
        if (Table)
            ScheduleCatchUp();  // a closed store finishes it when it opens
    }
    // The entry points into Queue, so its distance from the start is its index: the third entry
    // gives 2. Any of these branches may change the vector, so do not use the pointer after them.
    // A message finished without an entry moves no queue, but the counts must be taken again.
    if (entry && !Table)
        Queue.erase(Queue.begin() + (entry - Queue.data()));
    else if (entry && (finished || leftover))
        AdvanceQueue(*entry);
    else if (finished)
        CountOrders();
    // The queue that waited for this Ref may go on.
    if (Table && !WaitingQueues.empty())
        LoadHeads();
    // Still false for a leftover, although its queue has moved on.
    return finished;
}

bool TMessages::CommitOutcome(uint32_t ref, const std::function<void()>& record) {
    return Transact([&] {
        // Runs before the row is finished; if it throws, the message stays unfinished. A message
        // without an entry is not known to be detached, so its row is finished too.
        record();
        // In a database that was replaced since, the Ref may name another row.
        if (const TEntry* entry = FindQueued(ref); !entry || !entry->Detached)
            Table->FinishMessage(ref);
    });
}

void TMessages::WithdrawMessages(const std::function<void()>& deleteRows) {
    const scope_lock lock(*this);
    const auto databaseLock = Instance.GetDatabase().Lock();
    // Both locks are already held, and delivery passes run under the store lock, so none can hand
    // out a deleted message before the queues are rebuilt. With the store closed the rows are
    // still deleted, but there is no queue to mend.
    deleteRows();
    if (!Table || !Table->IsOpen())
        return;

    // The callback does not tell which rows it deleted, so all pending heads go and are loaded
    // again. Held entries stay, as their automates are still working on them.
    std::erase_if(Queue, [](const TEntry& entry) { return entry.Message.Pending; });
    LoadHeads();
    CountOrders();
    ScheduleTimedMessage();
}

bool TMessages::ChangeCommand(uint32_t ref, const XXML& command) {
    const xstring text = command.Str();
    const scope_lock lock(*this);
    // The order matters: the outdated test must come before the write, which would otherwise
    // already have replaced the newer row.
    if (!Table || IsOutdated(ref) || !Table->SetMessageCommand(ref, text))
        return false;
    OnChanged(ref, [text](TMessage& message) { message.Command = text; });
    Log(AboutRef(ref, "changed command flags"), TLevel::Info);
    Log(AboutRef(ref, text), TLevel::Info);
    return true;
}

bool TMessages::ChangeResNo(uint32_t ref, int resNo, const XXML* command) {
    // A null command means that the stored one stays, which differs from storing an empty text.
    const std::optional<xstring> text = command ? std::optional(command->Str()) : std::nullopt;
    const scope_lock lock(*this);
    if (!Table || IsOutdated(ref) ||
        !(text ? Table->SetMessageCommandAndResNo(ref, resNo, *text) : Table->SetMessageResNo(ref, resNo)))
        return false;
    // Captures copies, because the change may run only when an outer transaction commits, after
    // the caller's command is gone.
    OnChanged(ref, [resNo, text](TMessage& message) {
        message.ResNo = resNo;
        message.Command = text.value_or(message.Command);
    });
    Log(AboutRef(ref, "changed resno to: ", static_cast<uint32_t>(resNo), text ? " and command flags" : ""),
        TLevel::Info);
    if (text)
        Log(AboutRef(ref, *text), TLevel::Info);
    return true;
}

// The entry follows its row. A posting that passes to another automate must bring its transaction number along, or
// the PMS would book it twice.
void TMessages::OnChanged(uint32_t ref, std::function<void(TMessage&)> change) {
    // The entry is looked up by Ref at commit time, not kept as a pointer, since Queue may be
    // sorted or shortened before then. A message without an entry needs no change in memory.
    Table->AfterCommit([this, ref, change = std::move(change)] {
        if (TEntry* entry = FindQueued(ref))
            change(entry->Message);
    });
}

// The automate of such a message was asked to end, and works on a copy that may be older than the row: what it would
// store could undo an import. It may still finish the message. Refused, it ends, and the message goes out again as the
// row is.
bool TMessages::IsOutdated(uint32_t ref) {
    // Without an entry, no automate is known to hold an old copy, so the change is allowed.
    const TEntry* entry = FindQueued(ref);
    if (!entry || !(entry->Outdated || entry->Detached))
        return false;
    Log(AboutRef(ref, "not changed, its automate is ending and the table was read again since"), TLevel::Warning);
    return true;
}

void TMessages::ArchiveMessages() {
    const scope_lock lock(*this);
    if (Table)
        Table->ArchiveFinishedMessages();
}

// Has a text for the closed store too, so failure paths can log without testing Table first.
std::string TMessages::GetLastError() const {
    return Table ? Table->GetConnection().GetLastError() : "null pointer 'sqldatabase'";
}

}  // namespace orvan
