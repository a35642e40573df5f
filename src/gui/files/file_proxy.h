#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "gui/call.h"
#include "platform/file.h"

namespace orvan {

class TGUIHandler;

/// Shows a page the files and folders of this machine.
class TFileProxy {
public:
    explicit TFileProxy(TGUIHandler& gui) : Gui(gui) {}

    /// GET and HEAD of the file "f", as a download with "dl". The end in "Range" and "Content-Range" is exclusive.
    void ProxyGetFile(TGUIRawCall& call);
    // Outside the program's folder these, like `ProxyGetFile`, serve only an admin. A folder with too many names below
    // it is refused.

    /// The tree below the folder "f", with the files whose names match "m".
    void ProxyGetFolder(TGUICall& call);
    /// The folders directly in the folder "node"; without one, the roots.
    void ProxyGetLocalPath(TGUICall& call);

private:
    /// Null when the file cannot be opened, or is not the one with that identity.
    std::shared_ptr<const platform::TFile> Open(const std::string& path, platform::TFileIdentity identity);
    /// Sends the call's response as the header, and then the bytes as the socket drains.
    void SendFile(TGUIRawCall& call, std::shared_ptr<const platform::TFile> file, uint64_t start, uint64_t end);

    TGUIHandler& Gui;
    /// These stay open: to close a file drops every lock that the process has on it, SQLite's included.
    std::array<std::shared_ptr<const platform::TFile>, 2> DatabaseFiles;
};

}  // namespace orvan
