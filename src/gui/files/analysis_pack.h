#pragma once

#include <json/value.h>

#include "gui/call.h"

namespace orvan {

class TGUIHandler;

/// The scheduler task that builds the analysis pack.
inline constexpr const char* SnapshotTask = "_snapshot";

/// Schedules the building of "analyse.zip": the backups, the postings files, a copy of the database and the main log.
/// The session is told where to download it. The call's message gets the result of the scheduling.
void RequestSnapshot(TGUIHandler& gui, TGUICall& call);

}  // namespace orvan
