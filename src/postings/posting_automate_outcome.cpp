// What a posting leaves behind: blocked targets, reports, and the writes that carry it on or end it.
#include <tuple>
#include <utility>

#include "base/exception.h"
#include "base/log/log.h"
#include "base/text/printable.h"
#include "base/text/xstream.h"
#include "db/sql_generic.h"
#include "db/sql_inhouse_state.h"
#include "engine/context.h"
#include "engine/dispatch/dispatcher.h"
#include "model/posting_records.h"
#include "postings/posting_automate.h"
#include "postings/posting_command.h"

namespace orvan {
namespace {

constexpr platform::TTimeout RetryDelay = 30s;
constexpr platform::TTimeout ReadRetryStep = 15s;
constexpr platform::TTimeout LongestReadRetry = 60s;

/// The guest field that holds the balance of the bill.
constexpr std::string_view BalanceFlag = "BL";

/// Nothing when the guest or the extension cannot be read.
std::optional<TClientRoom> FindChargedRoom(const TSQLInhouseState& inhouse, int client, int resNo,
                                           const TXmlFlags& command) {
    const auto room = inhouse.GetGuestRoom(client, resNo);
    if (!room)
        return std::nullopt;
    if (*room)
        return **room;
    if (const xstring number = command.Get(key::Extension); !number.empty()) {
        const auto extension = inhouse.FindExtension(number);
        if (!extension)
            return std::nullopt;
        if (*extension)
            return (*extension)->Room;
    }
    return TClientRoom{client, command.Get(key::Room)};
}

/// The record is of the receipt's line, not of the request: its quantity is the line's, whatever the request sent.
TPostedItem PostedItemOf(const TXmlFlags& command, uint32_t reference) {
    const bool hasTotal = command.Exist(key::Total);
    return {.Amount = GetAmount(command, hasTotal ? key::Total : key::Amount),
            .Quantity = !hasTotal && command.Exist(key::Quantity) ? command.GetInt(key::Quantity) : 1,
            .VantorRef = static_cast<int>(reference),
            .Command = command.Str()};
}

}  // namespace

// Targets that the PMS lacks.

bool TPostingAutomate::WaitIfBlocked(TTargetKind kind, int target) {
    if (!Dispatcher.GetBlockedPostings().IsPostingBlocked(kind, static_cast<uint32_t>(target)))
        return false;
    RetryLater();
    return true;
}

void TPostingAutomate::BlockTarget(std::initializer_list<TTargetKind> kinds, int target, std::string_view error) {
    TBlockedPostings& blocked = Dispatcher.GetBlockedPostings();
    if (blocked.BlockPosting(*kinds.begin(), static_cast<uint32_t>(target))) {
        for (const TTargetKind kind : kinds) {
            blocked.BlockPosting(kind, static_cast<uint32_t>(target));
            blocked.BlockPosting(kind, 0);
        }
        ReportProblem(error);
    }
    RetryLater();
}

void TPostingAutomate::BlockMissingTaa(int taa, std::string_view posting) {
    BlockTarget({TTargetKind::Target}, taa,
                Concat("The TAA ", static_cast<uint32_t>(taa), " assigned for ", posting, " does not exist. ",
                       Urgently("Please assign another TAA or create it")));
}

xstring TPostingAutomate::Urgently(std::string_view request) const {
    return Concat(request, " as soon as possible because ALL further ", PostingName,
                  "s are blocked until this problem has been solved.");
}

void TPostingAutomate::ReportProblem(std::string_view text) {
    if (!TryWrite([&] { return MessageStore.Transact([&] { RaiseInterfaceError(text); }); }))
        LogFailure(text);
}

// Writes that must succeed.

void TPostingAutomate::RetryLater() {
    DeviceMessage.Load({});
    Delay(RetryDelay);
}

void TPostingAutomate::WaitForRead(std::string_view what, std::string_view error) {
    const uint32_t ref = BufferedMessage->Ref;
    if (std::exchange(UnreadRef, ref) != ref)
        UnreadCount = 0;
    if (++UnreadCount == 1) {
        ReportProblem(Concat("The ", PostingName, " (ref: ", ref, ") waits: ", what, " could not be read (", error,
                             "). It is tried again until the read succeeds."));
    } else {
        Log(Concat("ref: ", ref, " still waits for ", what, " to read (try #", UnreadCount, ")"), TLevel::Routine);
    }
    DeviceMessage.Load({});
    Delay(std::min(UnreadCount * ReadRetryStep, LongestReadRetry));
}

void TPostingAutomate::RestartAfter(std::function<bool()> write) {
    Persist([this, write = std::move(write)] {
        if (!TryWrite(write))
            return false;
        DeviceMessage.Load({});
        Delay(0ms);
        return true;
    });
}

// Only the step is repeated, not the dialogue: asked again, the PMS might no longer know the guest of a posting that it
// has booked.
void TPostingAutomate::Persist(std::function<bool()> step) {
    if (step())
        return;
    const xstring text = Concat("ref: ", BufferedMessage->Ref, " could not be stored, trying again later");
    // Its queue waits behind it, so the first failure alerts the operator. One that is ending is refused on purpose,
    // and its message goes out again as its row reads.
    if (IsTerminateRequested())
        Log(text, TLevel::Warning);
    else
        ReportRefusal(text);
    UnfinishedStep = std::move(step);
    RetryLater();
}

// A message that cannot be appended throws. That is no reason to stop here, where the write is rolled back.
bool TPostingAutomate::TryWrite(const std::function<bool()>& write) const {
    try {
        return write();
    } catch (const TMyException& failure) {
        Log(failure.what(), TLevel::Warning);
        return false;
    }
}

// The ends of a message.

void TPostingAutomate::Conclude(TOutcome outcome) {
    Persist([this, outcome = std::move(outcome)] {
        const auto record = [&] {
            if (outcome.ChargeRef)
                RecordPostedItem(*outcome.ChargeRef);
            if (!outcome.InterfaceError.empty())
                RaiseInterfaceError(outcome.InterfaceError);
            if (outcome.Completed)
                QueueFollowUps();
        };
        if (!TryWrite([&] { return MessageStore.CommitOutcome(BufferedMessage->Ref, record); }))
            return false;
        LogFailure(outcome.FailureLine);
        SetIdle();
        return true;
    });
}

void TPostingAutomate::Discard(std::string_view reason) {
    Instance.GetLog().Log(Concat(GetTitle(), " with ", reason, " ref: ", BufferedMessage->Ref, " deleted"),
                          TLevel::Info);
    Conclude({.Completed = true});
}

// A command that the program has not written is no problem of the PMS, so it is kept where the receipts are that the
// tills have written wrongly.
void TPostingAutomate::Refuse(const xstring& text) {
    Instance.GetLog().Log(Printable(text), TLevel::Warning, RefusalLogMask | MainLog);
    Conclude({.InterfaceError = text});
}

void TPostingAutomate::Fail(xstring text) {
    Conclude({.FailureLine = text, .InterfaceError = text});
}

void TPostingAutomate::PostingSucceeded(uint32_t reference) {
    TOutcome outcome{.Completed = true, .ChargeRef = reference};
    const auto meant = static_cast<uint32_t>(BufferedMessage->ResNo);
    const auto charged = static_cast<uint32_t>(ChargedResNo);
    if (meant != 0 && meant != charged) {
        const xstring summary = DescribeCommand(BufferedCommand);
        outcome.FailureLine = Concat("Posting possibly assigned incorrect, vantor ref: ", reference,
                                     ", charged resno: ", charged, ", original resno: ", meant, ". ", summary);
        outcome.InterfaceError =
            Concat("The following posting possibly reached the wrong guest. Vantor reference: ", reference,
                   ", original reservation: ", meant, ", charged reservation: ", charged, ". ", summary);
    }
    AnnounceBalance();
    Conclude(std::move(outcome));
}

void TPostingAutomate::RecordPostedItem(uint32_t reference) {
    const auto room =
        FindChargedRoom(Instance.GetInhouseState(), BufferedMessage->Client, ChargedResNo, BufferedCommand);
    if (!room) {
        Log(Concat("ref: ", BufferedMessage->Ref, " could not be entered into 'PostedItems': its room cannot be read"),
            TLevel::Warning);
        return;
    }
    if (ChargedResNo == 0 || room->RoomName.empty())
        return;
    // Nested in the outcome's transaction, and undone alone when it fails, so that a table which is only there to be
    // looked at cannot hold up the postings.
    TSQLGeneric& generic = Instance.GetGeneric();
    auto attempt = generic.BeginTransaction();
    if (!generic.InsertPostedItem(*room, ChargedResNo, PostedItemOf(BufferedCommand, reference)) || !attempt.Commit())
        Log(Concat("ref: ", BufferedMessage->Ref, " could not be entered into 'PostedItems'"), TLevel::Warning);
}

void TPostingAutomate::AnnounceBalance() {
    const TSQLInhouseState& inhouse = Instance.GetInhouseState();
    const TReservation guest{.ResNo = ChargedResNo, .Client = BufferedMessage->Client};
    if (!Dispatcher.GetCommandFlags().IsFlagRegistered(BalanceFlag))
        return;
    // Asked inside the transaction, or a guest who checks out just now would be checked in again.
    TGuestBook& guestBook = Dispatcher.GetGuestBook();
    const auto announce = [&] {
        const auto room = inhouse.GetGuestRoom(guest.Client, guest.ResNo);
        const auto inHouse = inhouse.IsGuestInHouse(guest.Client, guest.ResNo);
        if (!room || !inHouse)
            return false;
        if (!*room || !*inHouse)
            return true;
        const TClientRoom& found = **room;
        const auto roomType = inhouse.GetRoomType(found.Client, found.RoomName);
        return roomType && guestBook.AnnounceGuest(false, 0, guest, found, *roomType);
    };
    // The posting is booked and must not be sent again for this, so only the operator can make up for it.
    if (!TryWrite([&] { return guestBook.Transact(announce); }))
        Log(Concat("ref: ", BufferedMessage->Ref, " the balance of resno ", guest.ResNo, " could not be announced"),
            TLevel::Error);
}

void TPostingAutomate::LogFailure(std::string_view text) const {
    Instance.GetLog().Log(text, TLevel::Warning, FailLogMask | MainLog);
}

}  // namespace orvan
