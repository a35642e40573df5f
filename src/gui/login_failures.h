#pragma once

#include <cstddef>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "console/login_delays.h"
#include "platform/clock.h"

namespace orvan {

class TLog;
class TScheduler;

/// The failed logins of each address in its present wait. The first of them has a line in the log, the others are
/// logged as a count when the wait ends, by a task of the scheduler. Thread-safe; hand it out as a `shared_ptr`, for
/// the task may run after its owner has gone, and then does nothing.
class TLoginFailures : public std::enable_shared_from_this<TLoginFailures> {
public:
    using TTime = platform::TClock::time_point;

    /// Beyond this many addresses, those whose waits have no further failure are forgotten first.
    static constexpr size_t MaxAddresses = 4096;
    /// However many addresses a stranger has, no more than this many have their first failure logged in a round; the
    /// failures from the others are logged as one count at the round's end.
    static constexpr size_t LinesPerRound = 16;
    static constexpr platform::TTimeout Round = TLoginDelays::LongestDelay;

    TLoginFailures(TLog& log, TScheduler& scheduler) : Log(log), Scheduler(scheduler) {}

    /// Counts a failure from the address, whose wait ends then. True when it is the first in that wait, and is to be
    /// logged by the caller; the others are logged as a count at its end.
    bool Count(const std::string& client, TTime waitEnd);

private:
    struct TTally {
        TTime End;
        int Further = 0;
    };

    /// True when the first failure of an address in its wait may have a line; otherwise it is counted with the others.
    bool TakeLine(TTime now);
    /// When the next count is due, if any is.
    std::optional<TTime> NextEnd() const;
    /// Logs the counts of the waits that have ended; with `makeRoom`, also drops the addresses that have none.
    void Report(TTime now, bool makeRoom);
    void Report(const std::string& client, const TTally& tally) const;

    /// The task: logs the counts that are due, and puts itself to the next end.
    static void ReportDue(const std::weak_ptr<TLoginFailures>& failures);
    /// A later task replaces this one, as it reports whatever has ended by then.
    void ScheduleReport(TTime at);

    TLog& Log;
    TScheduler& Scheduler;
    std::mutex Mutex;                       // a leaf
    std::map<std::string, TTally> Tallies;  // guarded by Mutex; by address
    TTally Others;                          // guarded by Mutex; of the addresses beyond the round's lines
    TTime RoundEnd;                         // guarded by Mutex
    size_t Lines = 0;                       // guarded by Mutex; in the present round
};

}  // namespace orvan
