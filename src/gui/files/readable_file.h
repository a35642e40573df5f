#pragma once

#include <string>

#include "platform/file.h"

namespace orvan {

class TGUIHandler;
struct TGUISessionInfo;

/// Whether the file, under whatever name or link, is "access.json" or the machine's memory, which holds every session's
/// id. The GUI hands out any file but those.
bool IsSecretFile(const platform::TFileStatus& status);

/// Whether the session may read or list what the path leads to: an admin anything, another account only what lies
/// within the program's own folder. Beyond it, what is admitted or refused is written to the log, with the account.
bool MayReach(const TGUIHandler& gui, const TGUISessionInfo& session, const std::string& path);

/// Whether the path leads to a regular file that is no secret and can be read.
bool IsReadableFile(const std::string& path);

}  // namespace orvan
