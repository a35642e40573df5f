#include "gui/files/confirmed_uploads.h"

#include "base/files/files.h"
#include "base/text/xstream.h"
#include "console/admin_context.h"
#include "engine/installation.h"
#include "gui/call.h"
#include "gui/event.h"
#include "gui/gui_handler.h"
#include "gui/gui_server.h"

namespace orvan {
namespace {

/// False when the session has no such upload, or it cannot be moved.
bool MoveUpload(TGUIHandler& gui, TGUISessionInfo& session, const std::string& name, const std::string& directory,
                const std::string& newName) {
    if (!session.Uploads.contains(name))
        return false;
    if (!CreateDirectory(directory) || !RenameFile(GetDownloadPath() + name, directory + newName, true)) {
        gui.Server.Log(Concat("cannot move upload '", name, "': ", platform::LastFileError().Text), TLevel::Warning);
        return false;
    }
    session.Uploads.erase(name);
    return true;
}

}  // namespace

void ConfirmImports(TGUIHandler& gui, TGUICall& call) {
    if (!DirectoryExists(GetDownloadPath()))
        return;

    const xstring prefix = Concat(call.Session.Serial, '.');
    const std::set<std::string> uploads = call.Session.Uploads;
    for (const std::string& name : uploads) {
        if (name.starts_with(prefix) && name.ends_with(".import"))
            MoveUpload(gui, call.Session, name, GetImportPath(), name);
    }
    gui.Instance.TriggerFunction(TTrigger::Import);
    gui.Instance.TriggerFunction(TTrigger::ReconnectDatabase);
    gui.Broadcast(AsEvent(TGUIEvent::ImportStarted, call.Json));
}

void ConfirmUpdates(TGUIHandler& gui, TGUICall& call) {
    bool moved = false;
    for (const std::string& name : {std::string(WebStoreName), GetPackageName()})
        moved |= MoveUpload(gui, call.Session, Concat(call.Session.Serial, '.', name), GetUpdatePath(), name);
    if (moved)
        gui.Instance.TriggerFunction(TTrigger::Update);
}

}  // namespace orvan
