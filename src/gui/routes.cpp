#include "gui/routes.h"

#include "gui/subjects.h"

namespace orvan {
namespace {

using enum THttpMethod;
using S = TGUISubjects;

// One route a line: the system test of the access rules reads this table.
// clang-format off
constexpr TRoute Routes[] = {
    {Get,    "kiv.json",                  [](S& s, TGUICall& call) { s.Dashboard.cbSetupSession(call); }},

    // Settings and tables.
    {Post,   "interface/account/",        [](S& s, TGUICall& call) { s.Accounts.PostAccount(call); }},

    // Files.
    {Get,    "proxy/get/remote/path/",    [](S& s, TGUIRawCall& call) { s.Connector.GetRemotePath(call); }},
};
// clang-format on

}  // namespace

std::span<const TRoute> GetRoutes() {
    return Routes;
}

}  // namespace orvan
