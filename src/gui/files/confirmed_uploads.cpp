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

/// A script may run for 45 seconds, which the web server's thread must not wait for. Until it runs, the file waits in
/// the import directory, where the next import takes it if this one never comes to it. The pages learn of the end
/// through the import's event: its "data" is the number of files that were not imported.
class TImportJob final : public TBackgroundJob {
public:
    /// The "data" when the import could not run at all.
    static constexpr int Failed = -1;

    /// `unmoved`: uploads that could not be put into the import directory, which count as not imported.
    TImportJob(TAdminContext& instance, int unmoved) : Instance(instance), Unmoved(unmoved) {}

    void Run(const std::function<bool()>& stopping) override {
        int undone = Failed;
        RunGuarded("import", [&] { undone = static_cast<int>(Instance.RunImports(stopping)) + Unmoved; });
        Instance.TriggerFunction(TTrigger::ReconnectDatabase);
        Instance.PostGuiEvent(TTrigger::Import, undone);
    }

private:
    TAdminContext& Instance;
    const int Unmoved;
};

}  // namespace

void ConfirmImports(TGUIHandler& gui, TGUICall& call) {
    if (!DirectoryExists(GetDownloadPath()))
        return;

    const xstring prefix = Concat(call.Session.Serial, '.');
    const std::set<std::string> uploads = call.Session.Uploads;
    int unmoved = 0;
    for (const std::string& name : uploads) {
        if (name.starts_with(prefix) && name.ends_with(".import") &&
            !MoveUpload(gui, call.Session, name, GetImportPath(), name))
            ++unmoved;
    }
    gui.Broadcast(AsEvent(TGUIEvent::ImportStarted, call.Json));
    if (TBackgroundTask* task = gui.GetBackgroundTask())
        task->AddJob(std::make_unique<TImportJob>(gui.Instance, unmoved));
    else
        gui.Instance.PostGuiEvent(TTrigger::Import, TImportJob::Failed);
}

void ConfirmUpdates(TGUIHandler& gui, TGUICall& call) {
    bool moved = false;
    for (const std::string& name : {std::string(WebStoreName), GetPackageName()})
        moved |= MoveUpload(gui, call.Session, Concat(call.Session.Serial, '.', name), GetUpdatePath(), name);
    if (moved)
        gui.Instance.TriggerFunction(TTrigger::Update);
}

}  // namespace orvan
