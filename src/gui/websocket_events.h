#pragma once

#include <string_view>

#include "platform/socket_types.h"

namespace orvan {

struct TGUISubjects;

/// Takes one text frame from a page: checks its session and token, and runs its event. The caller holds the GUI lock.
void OnWSReceived(TGUISubjects& subjects, TSocket socket, std::string_view text);

}  // namespace orvan
