#pragma once

namespace orvan {

class TGUIHandler;
struct TGUICall;

// An upload waits in the download directory, as "<serial number>.<name>", until its page confirms it. Only the files
// in the session's own list of uploads are taken.

/// Moves the import files to the import directory and has them run.
void ConfirmImports(TGUIHandler& gui, TGUICall& call);

/// Moves a program package or a browser application to the update directory and has it installed.
void ConfirmUpdates(TGUIHandler& gui, TGUICall& call);

}  // namespace orvan
