#include "gui/tables/resources.h"

#include <algorithm>

#include "base/text/xstring.h"
#include "platform/terminal.h"

namespace orvan {
namespace {

using enum TDbAccess;

constexpr TDbResource DbResources[] = {
    {"interface.orders", Read, OrdersView},
    {"interface.config.devices", Write},
    {"kiv-message", Write, ErrorTable},

    {"pos.outlets", Write},
    {"pos.payments", Write},
    {"pos.shifts", Write},
    {.Key = "pos.articles", .Access = Write, .AfterStore = TTrigger::ReleaseArticles},

    {.Key = "mappings.cashregister", .Access = Write, .AfterStore = TTrigger::ReleaseCashRegisters},
    {.Key = "mappings.payment", .Access = Write, .AfterStore = TTrigger::ReleasePayments},
    {.Key = "mappings.productgroup", .Access = Write, .AfterStore = TTrigger::ReleaseTargets},
    {.Key = "mappings.device", .Access = Write, .AfterStore = TTrigger::ReleaseDeviceTargets},
    {.Key = "mappings.room", .Access = Write, .Prepare = TTrigger::CreateRoomMappings},
    {.Key = "rooms.treatments", .Access = Write, .Prepare = TTrigger::CreateRoomTreatments},
    {"mappings.userdefinedfields", Write},

    {"internal.extensions", Write, "extensions"},
    {"internal.messages", Write, MessagesTable},
    {"internal.posteditems", Write, "posteditems"},
    {"internal.inhouse", Read, "guests",
     "SELECT Client,RoomName,ResNo,Master,CheckOut,DisplayName,Arrival,Departure FROM 'guests'"},
    {"internal.forecast", Read, "guests.forecast",
     "SELECT Client,RoomName,ResNo,State,DisplayName,Arrival,Departure,Reported FROM 'guests.forecast'"},
    {"internal.tablenames", Read, "sqlite_master",
     "SELECT name FROM 'sqlite_master' WHERE type='table' or type='view'"},

    // This program has no such tables, so they read as empty.
    {"mappings.languagecode", Write},
    {"accesspoint.overlays", Write},
    {"departments", Write},
    {.Key = "encoders", .Access = Write, .AfterStore = TTrigger::EncodersChanged},
    {.Key = "pin.regions", .Access = Write, .AfterStore = TTrigger::PinRegionsChanged},
};

const TDbResource* FindBy(auto projection, std::string_view name) {
    const auto* found = std::ranges::find(DbResources, name, projection);
    return found == std::end(DbResources) ? nullptr : found;
}

}  // namespace

std::string TDbResource::GetPath() const {
    return xstring(Key).ReplaceAll(".", "/") + "/";
}

const TDbResource* FindDbResource(std::string_view key) {
    return FindBy(&TDbResource::Key, key);
}

const TDbResource* FindDbResourceOfTable(std::string_view table) {
    return FindBy(&TDbResource::GetTable, table);
}

TDbPath ParseDbPath(std::string_view path, std::string_view root) {
    xstring rest = xstring(path).After(root);
    if (const size_t file = rest.find("/data.json"); file != rest.npos) {
        platform::PrintErrorLine("hint: remove data.json from " + rest);
        rest.resize(file + 1);
    }
    const size_t slash = rest.rfind('/');
    // A number that is too large must not wrap around to another row's.
    const int64_t rowId = slash == rest.npos ? 0 : StringToNumber<int64_t>(rest.substr(slash + 1));
    return {xstring(rest.substr(0, slash)).ReplaceAll("/", "."), rowId};
}

}  // namespace orvan
