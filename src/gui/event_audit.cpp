#include "gui/event_audit.h"

#include <map>
#include <mutex>
#include <optional>
#include <string>

#include "base/log/log.h"
#include "base/scheduler/scheduler.h"
#include "base/text/xstream.h"
#include "console/admin_context.h"
#include "gui/gui_handler.h"

namespace orvan {
namespace {

constexpr auto Period = std::chrono::minutes(1);
/// However many sessions and kinds, no more are counted apart; the rest are counted together.
constexpr size_t MaxTallies = 1024;
constexpr const char* ReportTask = "_gui_event_audit";

}  // namespace

struct TEventAudit::TTallies {
    using TTime = platform::TClock::time_point;
    struct TTally {
        TTime End;
        uint64_t Further = 0;
        std::string Text;  ///< the first one's
        std::string Signature;
    };

    explicit TTallies(TLog& log) : Log(log) {}

    /// Writes the counts of the periods that are over, and forgets them.
    void Report(TTime now) {
        for (auto entry = Kinds.begin(); entry != Kinds.end();) {
            if (entry->second.End > now) {
                ++entry;
                continue;
            }
            Report(entry->second);
            entry = Kinds.erase(entry);
        }
        if (Others && Others->End <= now) {
            Report(*Others);
            Others.reset();
        }
    }

    void Report(const TTally& tally) const {
        if (tally.Further > 0)
            Log.Log(Concat(tally.Text, ", and ", tally.Further, " more of its kind after it", tally.Signature),
                    TLevel::Info);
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
    std::mutex Mutex;                                  // a leaf
    std::map<std::pair<uint32_t, int>, TTally> Kinds;  // guarded by Mutex; by session serial and event
    std::optional<TTally> Others;                      // guarded by Mutex; beyond `MaxTallies`
};

TEventAudit::TEventAudit(TGUIHandler& gui) : Gui(gui), Tallies(std::make_shared<TTallies>(gui.Instance.GetLog())) {}

void TEventAudit::Audit(std::string_view text, int event, const TGUISessionInfo& session) {
    const auto now = platform::TClock::now();
    {
        std::lock_guard lock(Tallies->Mutex);
        const std::pair kind{session.Serial, event};
        if (const auto found = Tallies->Kinds.find(kind); found != Tallies->Kinds.end() && found->second.End > now) {
            ++found->second.Further;
            return;
        }
        Tallies->Report(now);
        if (Tallies->Kinds.size() >= MaxTallies) {
            if (Tallies->Others) {
                ++Tallies->Others->Further;
                return;
            }
            Tallies->Others = TTallies::TTally{.End = now + platform::LongWait(Period),
                                               .Text = "gui: an event of another kind or session"};
        } else {
            Tallies->Kinds.insert_or_assign(kind, TTallies::TTally{.End = now + platform::LongWait(Period),
                                                                   .Text = Concat("gui: ", text),
                                                                   .Signature = TGUIHandler::Signature(session)});
        }
    }
    Gui.Audit(text, session);
    ScheduleReport();
}

// A later task of the name is replaced, as this one reports whatever has ended by then; it puts its successor to the
// next end.
void TEventAudit::ScheduleReport() const {
    const std::weak_ptr<TTallies> tallies = Tallies;
    TScheduler& scheduler = Gui.Instance.GetScheduler();
    const auto report = [tallies, &scheduler](const auto& self) -> void {
        const auto held = tallies.lock();
        if (!held)
            return;
        std::lock_guard lock(held->Mutex);
        held->Report(platform::TClock::now());
        if (const auto next = held->NextEnd())
            scheduler.AddTask([self] { self(self); }, platform::TimeUntil(*next) + 1ms, ReportTask,
                              TTaskFlags::ReplaceLater | TTaskFlags::Quiet | TTaskFlags::Fixed);
    };
    std::optional<platform::TClock::time_point> next;
    {
        std::lock_guard lock(Tallies->Mutex);
        next = Tallies->NextEnd();
    }
    if (next)
        scheduler.AddTask([report] { report(report); }, platform::TimeUntil(*next) + 1ms, ReportTask,
                          TTaskFlags::ReplaceLater | TTaskFlags::Quiet | TTaskFlags::Fixed);
}

}  // namespace orvan
