#pragma once

#include <string_view>

#include "base/scheduler/line_tally.h"
#include "gui/session.h"

namespace orvan {

class TGUIHandler;

/// The audit lines of the events that pages send, which a page may send as fast as it likes: a session's first event of
/// a kind has its line, and those of that kind that follow within a minute are counted, in one line at its end.
/// Thread-safe; it needs no lock.
class TEventAudit {
public:
    explicit TEventAudit(TGUIHandler& gui);

    /// Writes the line, or counts the event.
    void Audit(std::string_view text, int event, const TGUISessionInfo& session);

private:
    TLineTally Lines;
};

}  // namespace orvan
