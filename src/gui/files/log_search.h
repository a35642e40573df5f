#pragma once

#include <optional>

#include "gui/call.h"
#include "gui/files/background_task.h"

namespace orvan {

class TGUIHandler;

/// The routes of the log search.
class TLogSearch {
public:
    explicit TLogSearch(TGUIHandler& gui) : Gui(gui) {}

    /// Queues the search for "p" in the files below "f" whose names match "m". The answer follows later.
    void ProxySearch(TGUIRawCall& call);
    /// The lines of the file "f" that hold "p".
    static void ProxySearchHits(TGUICall& call);

    /// Ends the thread; the next search starts another. The caller holds the GUI lock.
    void StopBackgroundTask() { Task.reset(); }

private:
    TGUIHandler& Gui;
    std::optional<TBackgroundTask> Task;
};

}  // namespace orvan
