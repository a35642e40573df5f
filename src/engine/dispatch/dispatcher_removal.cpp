// How automates end. It takes two steps: `Dismiss` unregisters one under the lock and asks it to end, so that new work
// builds a successor; `AwaitEnd` waits with no lock held.
#include <algorithm>
#include <iterator>

#include "base/scheduler/scheduler.h"
#include "base/text/numbers.h"
#include "base/text/xstream.h"
#include "engine/automate/automate.h"
#include "engine/context.h"
#include "engine/dispatch/dispatcher.h"
#include "engine/pms/vantor_communication.h"

namespace orvan {
namespace {

constexpr platform::TTimeout WorkingEndLimit = 30s;
constexpr platform::TTimeout IdleEndLimit = 1s;
/// How long past a stop's deadline the automates still have to end, or past the moment they are asked to when that is
/// later: their own last wait ends at the deadline.
constexpr platform::TTimeout StopEndGrace = 1s;
constexpr platform::TTimeout IdleShutdownDelay = 15s;
constexpr platform::TTimeout IdleShutdownRetry = 300s;

std::string ShutdownLine(const TAutomate& automate, const char* condition) {
    std::string line;
    AppendFormat(line, "shutdown automate: %3d.%d (%s)", automate.AutomateNumber, automate.AutomateClass, condition);
    return line;
}

const char* ConditionOf(const TAutomate& automate) {
    if (automate.GetThreadState() == TThreadState::Failed)
        return "crashed";
    return automate.IsIdle(false) ? "idle" : "busy";
}

}  // namespace

bool TDispatcher::Dismiss(const TAutomatePtr& automate) {
    if (std::erase_if(Automates, [&](const auto& entry) { return entry.second == automate; }) == 0)
        return false;
    Leaving.push_back(automate);
    automate->Terminate(0ms);
    MessageStore.SignalWork();
    return true;
}

bool TDispatcher::AwaitEnd(const TAutomatePtr& automate, platform::TTimeout limit) {
    const bool ended = automate->Terminate(limit);
    if (ended)
        automate->ReturnMessage();  // one that crashed has not done so itself
    Instance.GetVantor().DropAutomateRequests(automate->AutomateNumber, automate->AutomateClass);

    std::vector<TAutomatePtr> gone;  // destroyed after the lock is released
    const scope_lock lock(AutomateLock);
    const auto finished = std::ranges::partition(
        Leaving, [](const TAutomatePtr& leaving) { return !leaving->GetTerminatedEvent().IsSet(); });
    std::ranges::move(finished, std::back_inserter(gone));
    Leaving.erase(finished.begin(), finished.end());
    return ended;
}

void TDispatcher::RemoveAutomate(const TAutomatePtr& automate) {
    if (automate)
        RemoveAutomates({&automate, 1}, WorkingEndLimit);
}

void TDispatcher::RemoveAutomates(std::span<const TAutomatePtr> automates, platform::TTimeout limit) {
    std::vector<TAutomatePtr> dismissed;
    {
        const scope_lock lock(AutomateLock);
        std::ranges::copy_if(automates, std::back_inserter(dismissed),
                             [this](const TAutomatePtr& automate) { return Dismiss(automate); });
    }
    AwaitEnds(dismissed, limit);
}

// They end side by side, so one limit serves them all.
void TDispatcher::AwaitEnds(std::span<const TAutomatePtr> automates, platform::TTimeout limit) {
    const auto deadline = platform::TClock::now() + platform::LongWait(limit);
    for (const TAutomatePtr& automate : automates) {
        if (!AwaitEnd(automate, platform::TimeUntil(deadline)))
            ReportStillEnding(*automate);
    }
}

void TDispatcher::ReportStillEnding(TAutomate& automate) {
    if (!automate.ReportEnd())
        return;
    const uint32_t ref = automate.GetMessageRef();
    Log(Concat("dispatcher: automate: ", automate.AutomateNumber, '.', automate.AutomateClass, " is still ending",
               ref != 0 ? Concat(", its message ref: ", ref, " stays with it") : ""),
        TLevel::Warning);
}

void TDispatcher::RemoveAutomatesForMessageType(int kind) {
    for (const TAutomatePtr& automate : GetAutomates()) {
        if (automate->IsAccepted(kind))
            RemoveAutomate(automate);
    }
}

void TDispatcher::ShutdownAutomates() {
    std::vector<TAutomatePtr> automates;
    {
        const scope_lock lock(AutomateLock);
        AcceptsAutomates = false;
        automates = GetAutomates();
        std::ranges::reverse(automates);
        for (const TAutomatePtr& automate : automates) {
            Log(ShutdownLine(*automate, ConditionOf(*automate)), TLevel::Info);
            Dismiss(automate);
        }
    }
    // These have sent nothing, so they need not wait for an answer.
    for (const TRequestTicket& ticket : WaitingAutomates.ReleaseAll())
        ticket.Trigger();

    if (Instance.GetStopDeadline() != platform::TClock::time_point::max())
        AwaitEndsAtStop();
    else
        AwaitEnds(automates, WorkingEndLimit);
}

// A stop waits no longer than its deadline allows, also for the automates that were dismissed before and are still
// ending. One that is at work then uses the instance and all it owns, and may hold any lock an automate takes: the
// rest of the stop would wait for it or destroy what it uses, so the process ends here. Its message stays in the store
// and is delivered again after the next start, and a transaction it has begun is rolled back, as after a kill.
void TDispatcher::AwaitEndsAtStop() {
    std::vector<TAutomatePtr> leaving;
    {
        const scope_lock lock(AutomateLock);
        leaving = Leaving;
    }
    // A stop held up before it asks them to end may come here after its deadline: they have the grace from now on, and
    // the watchdog bounds the whole.
    const auto latest = std::max(Instance.GetStopDeadline(), platform::TClock::now()) + StopEndGrace;
    std::erase_if(leaving,
                  [&](const TAutomatePtr& automate) { return AwaitEnd(automate, platform::TimeUntil(latest)); });
    if (leaving.empty())
        return;

    for (const TAutomatePtr& automate : leaving)
        ReportAtWork(*automate);
    Instance.EndLeavingAutomates();
}

bool TDispatcher::ReportOverdueAutomates(platform::TTimeout limit) {
    std::vector<TAutomatePtr> automates;
    if (const try_scope_lock lock{AutomateLock, limit}) {
        automates = Leaving;
        for (const auto& [id, automate] : Automates)
            automates.push_back(automate);
    } else {
        Log("dispatcher: the automates that are still at work cannot be listed, their list is busy", TLevel::Warning);
        return true;
    }
    // One that is idle holds no lock, and ends when the stop gets to it.
    std::erase_if(automates, [](const TAutomatePtr& automate) {
        return !automate->IsLaunched() || automate->GetTerminatedEvent().IsSet() || automate->IsIdle(false);
    });
    for (const TAutomatePtr& automate : automates)
        ReportAtWork(*automate);
    return !automates.empty();
}

void TDispatcher::ReportAtWork(TAutomate& automate) {
    automate.ReportEnd();  // should it end yet, it says so
    const uint32_t ref = automate.GetMessageRef();
    Log(Concat("dispatcher: automate: ", automate.AutomateNumber, '.', automate.AutomateClass,
               " is still at work at the stop's deadline",
               ref != 0 ? Concat(", its message ref: ", ref, " stays with it") : ""),
        TLevel::Warning);
}

void TDispatcher::ScheduleIdleShutdown() {
    if (Instance.IsActivated() && !Instance.IsDeactivating()) {
        Instance.GetScheduler().AddTask([this] { ShutdownIdleAutomates(); }, IdleShutdownDelay, IdleShutdownTask,
                                        TTaskFlags::KeepExisting);
    }
}

void TDispatcher::ShutdownIdleAutomates() {
    if (!Instance.IsActivated() || Instance.IsDeactivating())
        return;
    while (!IsRequestInProgress()) {
        const TAutomatePtr automate = DismissExpiredAutomate();
        if (!automate)
            return;
        // One that takes longer is no longer registered, and ends by itself; the next pass goes on.
        if (!AwaitEnd(automate, IdleEndLimit))
            break;
        Log(ShutdownLine(*automate, "bored"), TLevel::Info);
    }
    Instance.GetScheduler().AddTask([this] { ShutdownIdleAutomates(); }, IdleShutdownRetry, IdleShutdownTask);
}

TDispatcher::TAutomatePtr TDispatcher::DismissExpiredAutomate() {
    const scope_lock lock(AutomateLock);
    const auto expired = std::find_if(Automates.rbegin(), Automates.rend(),
                                      [](const auto& entry) { return entry.second->RetireIfExpired(); });
    if (expired == Automates.rend())
        return nullptr;
    TAutomatePtr automate = expired->second;
    // With this one gone, a single automate of the number is left.
    if (CountAutomates(automate->AutomateNumber) == 2)
        SetLoadBalancer(automate->AutomateNumber, false);
    Dismiss(automate);
    return automate;
}

}  // namespace orvan
