#include "gui/event_audit.h"

#include "base/text/xstream.h"
#include "console/admin_context.h"
#include "gui/gui_handler.h"

namespace orvan {
namespace {

constexpr auto Period = std::chrono::minutes(1);

std::string CountLine(const std::string& first, uint64_t further) {
    return Concat(first, ", followed by ", further, " more of its kind");
}

}  // namespace

TEventAudit::TEventAudit(TGUIHandler& gui)
    : Lines(gui.Instance.GetLog(), gui.Instance.GetScheduler(), "_gui_event_audit", platform::LongWait(Period),
            TLevel::Info, CountLine) {}

void TEventAudit::Audit(std::string_view text, int event, const TGUISessionInfo& session) {
    Lines.Write(Concat(session.Serial, ' ', event), Concat("gui: ", text, TGUIHandler::Signature(session)));
}

}  // namespace orvan
