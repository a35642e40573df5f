#include "base/scheduler/line_tally.h"

#include <map>
#include <mutex>
#include <optional>
#include <vector>

#include "base/log/log.h"
#include "base/scheduler/scheduler.h"

namespace orvan {
namespace {

constexpr size_t MaxKinds = 1024;

}  // namespace

struct TLineTally::TTallies {
    using TTime = platform::TClock::time_point;
    struct TTally {
        TTime End;
        std::string First;
        uint64_t Further = 0;
    };

    TTallies(TLog& log, TLevel level, TCountLine countLine) : Log(log), Level(level), CountLine(std::move(countLine)) {}

    /// Takes the count lines of the periods that are over, and forgets them.
    void Report(TTime now, std::vector<std::string>& lines) {
        for (auto entry = Kinds.begin(); entry != Kinds.end();) {
            if (entry->second.End > now) {
                ++entry;
                continue;
            }
            Report(entry->second, lines);
            entry = Kinds.erase(entry);
        }
        if (Others && Others->End <= now) {
            Report(*Others, lines);
            Others.reset();
        }
    }

    void Report(const TTally& tally, std::vector<std::string>& lines) const {
        if (tally.Further > 0)
            lines.push_back(CountLine(tally.First, tally.Further));
    }

    /// Writes the lines, under no lock of the tally.
    void Write(const std::vector<std::string>& lines) const {
        for (const std::string& line : lines)
            Log.Log(line, Level);
    }

    std::optional<TTime> NextEnd() const {
        std::optional<TTime> next;
        if (Others)
            next = Others->End;
        for (const auto& [kind, tally] : Kinds) {
            if (!next || tally.End < *next)
                next = tally.End;
        }
        return next;
    }

    TLog& Log;
    const TLevel Level;
    const TCountLine CountLine;
    std::mutex Mutex;                     // a leaf
    std::map<std::string, TTally> Kinds;  // guarded by Mutex
    std::optional<TTally> Others;         // guarded by Mutex; the kinds beyond `MaxKinds`
};

TLineTally::TLineTally(TLog& log, TScheduler& scheduler, std::string taskName, platform::TTimeout period, TLevel level,
                       TCountLine countLine)
    : Scheduler(scheduler),
      TaskName(std::move(taskName)),
      Period(period),
      Tallies(std::make_shared<TTallies>(log, level, std::move(countLine))) {}

bool TLineTally::Write(const std::string& kind, std::string line) {
    const auto now = platform::TClock::now();
    std::vector<std::string> ended;
    bool first = true;
    {
        std::lock_guard lock(Tallies->Mutex);
        if (const auto found = Tallies->Kinds.find(kind); found != Tallies->Kinds.end() && found->second.End > now) {
            ++found->second.Further;
            return false;
        }
        Tallies->Report(now, ended);
        if (Tallies->Kinds.size() < MaxKinds) {
            Tallies->Kinds.insert_or_assign(kind, TTallies::TTally{.End = now + Period, .First = line});
        } else if (Tallies->Others) {
            ++Tallies->Others->Further;
            first = false;
        } else {
            Tallies->Others = TTallies::TTally{.End = now + Period, .First = line};
        }
    }
    Tallies->Write(ended);
    if (!first)
        return false;
    Tallies->Log.Log(line, Tallies->Level);
    ScheduleReport();
    return true;
}

// A later task of the name is replaced, as this one reports whatever has ended by then; it puts its successor to the
// next end.
void TLineTally::ScheduleReport() const {
    const std::weak_ptr<TTallies> tallies = Tallies;
    TScheduler& scheduler = Scheduler;
    const std::string name = TaskName;
    const auto report = [tallies, &scheduler, name](const auto& self) -> void {
        const auto held = tallies.lock();
        if (!held)
            return;
        std::vector<std::string> ended;
        std::optional<platform::TClock::time_point> next;
        {
            std::lock_guard lock(held->Mutex);
            held->Report(platform::TClock::now(), ended);
            next = held->NextEnd();
        }
        held->Write(ended);
        if (next)
            scheduler.AddTask([self] { self(self); }, platform::TimeUntil(*next) + 1ms, name,
                              TTaskFlags::ReplaceLater | TTaskFlags::Quiet | TTaskFlags::Fixed);
    };
    std::optional<platform::TClock::time_point> next;
    {
        std::lock_guard lock(Tallies->Mutex);
        next = Tallies->NextEnd();
    }
    if (next)
        Scheduler.AddTask([report] { report(report); }, platform::TimeUntil(*next) + 1ms, TaskName,
                          TTaskFlags::ReplaceLater | TTaskFlags::Quiet | TTaskFlags::Fixed);
}

}  // namespace orvan
