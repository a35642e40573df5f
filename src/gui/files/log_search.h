#pragma once

#include "gui/call.h"

namespace orvan {

class TGUIHandler;

/// The routes of the log search. Outside the program's folder they serve only an admin.
class TLogSearch {
public:
    explicit TLogSearch(TGUIHandler& gui) : Gui(gui) {}

    /// Queues the search for "p" in the files below "f" whose names match "m". The answer follows later.
    void ProxySearch(TGUIRawCall& call);
    /// The lines of the file "f" that hold "p".
    void ProxySearchHits(TGUICall& call);

private:
    TGUIHandler& Gui;
};

}  // namespace orvan
