#include "gui/files/readable_file.h"

#include "base/files/files.h"
#include "base/text/xstream.h"
#include "console/access_file.h"
#include "gui/gui_handler.h"

namespace orvan {
namespace {

/// It counts as a regular file, and a service that runs as root can read it.
constexpr const char* MemoryImage = "/proc/kcore";

/// Both resolved. A path that cannot be resolved lies nowhere.
bool IsWithin(std::string_view path, std::string_view directory) {
    while (directory.ends_with('/'))
        directory.remove_suffix(1);
    if (path.empty() || !path.starts_with('/'))
        return false;
    return path.starts_with(directory) && (path.size() == directory.size() || path[directory.size()] == '/');
}

/// A path from outside may hold line ends, which would forge log lines.
std::string Printable(std::string_view text) {
    std::string printable(text);
    for (char& ch : printable) {
        if (static_cast<unsigned char>(ch) < ' ' || ch == 0x7f)
            ch = '?';
    }
    return printable;
}

}  // namespace

bool MayReach(const TGUIHandler& gui, const TGUISessionInfo& session, const std::string& path) {
    // The file calls take a path with a zero byte for one that names nothing.
    if (path.find('\0') != path.npos)
        return true;
    const std::string folder = platform::ResolvePath(GetProgramDirectory());
    if (!folder.empty() && IsWithin(platform::ResolvePath(path), folder))
        return true;
    const bool admitted = session.Account.IsAdmin();
    gui.Audit(admitted ? Concat("admitted '", Printable(path), "', which lies outside the program's folder")
                       : Concat("refused '", Printable(path),
                                "', which lies outside the program's folder and needs an admin"),
              session);
    return admitted;
}

bool IsSecretFile(const platform::TFileStatus& status) {
    const auto is = [&](const std::string& path) {
        const auto secret = platform::GetFileStatus(path);
        return secret && secret->Identity == status.Identity;
    };
    return is(TAccessFile::GetPath()) || is(MemoryImage);
}

bool IsReadableFile(const std::string& path) {
    const auto status = platform::GetFileStatus(path);
    return status && !IsSecretFile(*status) && FileExists(path);
}

}  // namespace orvan
