#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "base/log/log_entry.h"
#include "platform/clock.h"

namespace orvan {

class TLog;
class TScheduler;

/// For lines that a peer can have written as often as it likes: the first line of a kind is written, and those of its
/// kind that follow within the period are counted, in one line at the period's end. However many kinds there are, the
/// tally keeps a bounded number apart, and counts the rest together. Thread-safe; its lock is a leaf: the lines are
/// written, and the task scheduled, after it is left.
class TLineTally {
public:
    /// Gives the line of a count: the kind's first line, and how many followed it.
    using TCountLine = std::function<std::string(const std::string& first, uint64_t further)>;

    /// The task of that name writes the counts, once their period is over.
    TLineTally(TLog& log, TScheduler& scheduler, std::string taskName, platform::TTimeout period, TLevel level,
               TCountLine countLine);

    /// True when the line is written now, as the first of its kind; false when it is counted.
    bool Write(const std::string& kind, std::string line);

private:
    struct TTallies;

    void ScheduleReport() const;

    TScheduler& Scheduler;
    const std::string TaskName;
    const platform::TTimeout Period;
    const std::shared_ptr<TTallies> Tallies;
};

}  // namespace orvan
