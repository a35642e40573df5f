#include "gui/routes.h"

#include "gui/files/upload.h"
#include "gui/subjects.h"

namespace orvan {
namespace {

using enum THttpMethod;
using S = TGUISubjects;

// One route a line: the system test of the access rules reads this table.
// clang-format off
constexpr TRoute Routes[] = {
    // The prefix routes, in the order in which a path is searched for them: one that holds several belongs to the
    // first. Their handlers read the rest of the path.
    {Get,    "db/*",                      [](S& s, TGUICall& call) { s.Tables.GetDb(call); }},
    {Delete, "db/*",                      [](S& s, TGUICall& call) { s.Tables.DeleteDb(call); }},
    {Post,   "db/*",                      [](S& s, TGUICall& call) { s.Tables.PostDb(call); }},
    {Get,    "proxy/get/file/*",          [](S& s, TGUIRawCall& call) { s.Files.ProxyGetFile(call); }},
    {Head,   "proxy/get/file/*",          [](S& s, TGUIRawCall& call) { s.Files.ProxyGetFile(call); }},
    {Get,    "export/*",                  [](S& s, TGUIRawCall& call) { s.Tables.ExportDb(call); }},

    {Get,    "kiv.json",                  [](S& s, TGUICall& call) { s.Dashboard.cbSetupSession(call); }},

    // Settings.
    {Get,    "interface/config/",         [](S& s, TGUICall& call) { s.Settings.GetInterfaceConfig(call); }},
    {Post,   "interface/config/",         [](S& s, TGUICall& call) { s.Settings.PostInterfaceConfig(call); }},
    {Post,   "interface/feature/",        [](S& s, TGUICall& call) { s.Settings.PostInterfaceFeature(call); }},
    {Post,   "interface/config/devices/", [](S& s, TGUICall& call) { s.Settings.PostDeviceConfig(call); }},
    {Post,   "interface/account/",        [](S& s, TGUICall& call) { s.Accounts.PostAccount(call); }},

    // Files.
    {Get,    "proxy/get/folder/",         [](S& s, TGUICall& call) { s.Files.ProxyGetFolder(call); }},
    {Get,    "proxy/get/local/path/",     [](S& s, TGUICall& call) { s.Files.ProxyGetLocalPath(call); }},
    {Get,    "proxy/get/remote/path/",    [](S& s, TGUIRawCall& call) { s.Connector.GetRemotePath(call); }},
    {Get,    "proxy/search/",             [](S& s, TGUIRawCall& call) { s.Search.ProxySearch(call); }},
    {Get,    "proxy/search/hits/",        [](S& s, TGUICall& call) { s.Search.ProxySearchHits(call); }},
    {Post,   "upload/",                   [](S& s, TGUIRawCall& call) { Upload(s.Gui, call); }},
};
// clang-format on

}  // namespace

std::span<const TRoute> GetRoutes() {
    return Routes;
}

}  // namespace orvan
