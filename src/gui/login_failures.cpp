#include "gui/login_failures.h"

#include <algorithm>

#include "base/log/log.h"
#include "base/scheduler/scheduler.h"
#include "base/text/xstream.h"

namespace orvan {
namespace {

constexpr const char* ReportTask = "_gui_login_failures";

}  // namespace

bool TLoginFailures::Count(const std::string& client, TTime waitEnd) {
    const auto now = platform::TClock::now();
    bool logged = true;
    {
        std::lock_guard lock(Mutex);
        if (const auto found = Tallies.find(client); found != Tallies.end()) {
            if (found->second.End > now) {
                ++found->second.Further;
                found->second.End = std::max(found->second.End, waitEnd);
                return false;
            }
            // Its wait is over, though the task that reports it has not run yet.
            Report(client, found->second);
        }
        if (Tallies.size() >= MaxAddresses)
            Report(now, true);
        logged = TakeLine(now);
        if (logged)
            Tallies.insert_or_assign(client, TTally{.End = waitEnd});
        else
            waitEnd = Others.End;
    }
    ScheduleReport(waitEnd);
    return logged;
}

bool TLoginFailures::TakeLine(TTime now) {
    if (now >= RoundEnd) {
        RoundEnd = now + platform::LongWait(Round);
        Lines = 0;
    }
    if (Lines < LinesPerRound) {
        ++Lines;
        return true;
    }
    ++Others.Further;
    Others.End = RoundEnd;
    return false;
}

std::optional<TLoginFailures::TTime> TLoginFailures::NextEnd() const {
    std::optional<TTime> next;
    if (Others.Further > 0)
        next = Others.End;
    for (const auto& [client, tally] : Tallies) {
        if (!next || tally.End < *next)
            next = tally.End;
    }
    return next;
}

void TLoginFailures::Report(TTime now, bool makeRoom) {
    for (auto entry = Tallies.begin(); entry != Tallies.end();) {
        const auto& [client, tally] = *entry;
        if (tally.End > now && !(makeRoom && tally.Further == 0)) {
            ++entry;
            continue;
        }
        Report(client, tally);
        entry = Tallies.erase(entry);
    }
    if (Others.Further > 0 && Others.End <= now) {
        Log.Log(Concat("gui: ", Others.Further, " further logins failed from other clients"), TLevel::Info);
        Others = {};
    }
}

void TLoginFailures::Report(const std::string& client, const TTally& tally) const {
    if (tally.Further > 0)
        Log.Log(Concat("gui: ", tally.Further, " further logins failed (client: ", client,
                       "), during the wait after a failure"),
                TLevel::Info);
}

void TLoginFailures::ReportDue(const std::weak_ptr<TLoginFailures>& failures) {
    const auto held = failures.lock();
    if (!held)
        return;
    std::lock_guard lock(held->Mutex);
    held->Report(platform::TClock::now(), false);
    // A wait may have grown since this task was put, so its successor goes to the next end.
    if (const auto next = held->NextEnd())
        held->ScheduleReport(*next);
}

// Fixed, as the wait has been shortened already where it is.
void TLoginFailures::ScheduleReport(TTime at) {
    Scheduler.AddTask([failures = weak_from_this()] { ReportDue(failures); }, platform::TimeUntil(at) + 1ms, ReportTask,
                      TTaskFlags::ReplaceLater | TTaskFlags::Quiet | TTaskFlags::Fixed);
}

}  // namespace orvan
