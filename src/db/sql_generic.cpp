#include "db/sql_generic.h"

#include <cstdlib>

#include "db/schema.h"

namespace orvan {
namespace {

constexpr std::string_view ObsoleteTables[] = {
    "Interface.Clients.Edit",
    "Interface.Connector.Xmpp",
    "Interface.Connector.UTC",
    "Interface.Config.Templates",
    "Interface.Config.Telefon",
    "Encoders",
    "Pin.Numbers",
    "Guests.Tasks",
    "AccessPoint.Overlays",
    "Mappings.LanguageCode",
    "Mappings.UserDefinedFields.Global",
};

constexpr int NoSocket = -1;

constexpr int64_t MinutesPerDay = 24 * 60;
constexpr int64_t SecondsPerDay = MinutesPerDay * 60;

/// The local time as the error log and the connector list store it. It comes from the program's clock, which keeps
/// standard time all year when TZ is set, so that every stamp in the database agrees with every other.
xstring LocalTimeStamp() {
    return xtime::Now().Format("%Y-%m-%d %H:%M:%S");
}

/// The time of day of an end-of-day run in minutes: counted forward from midnight when the new date has not begun yet
/// (23:30 is 1410), backward from the next midnight when it has (03:00 is -1260). Nothing for a date too far off.
std::optional<int64_t> EndOfDayOffset(const xtime& date, const xtime& now) {
    constexpr int64_t MaxMinutesOff = 5'200'000;
    constexpr int64_t MaxSecondsOfOneDay = SecondsPerDay + 59;

    int64_t seconds = now.TotalSeconds() - date.TotalSeconds();
    if (std::abs(seconds / 60) > MaxMinutesOff)
        return std::nullopt;
    while (std::abs(seconds) > MaxSecondsOfOneDay)
        seconds += seconds > 0 ? -SecondsPerDay : SecondsPerDay;
    return (seconds + (seconds >= 0 ? -SecondsPerDay : SecondsPerDay)) / 60;
}

}  // namespace

TSQLGeneric::TSQLGeneric(TSQLBase& main) : TSQLBase(&main) {
    CreateTables();
    DropObsoleteTables();
    GetConnection().DeleteAll("Interface.Connector");
}

bool TSQLGeneric::CreateTables() {
    auto transaction = BeginTransaction();
    return CreateTableWithRows("Interface.Clients", Schema::Clients, {{1, false}}) &&
           CreateTable("Interface.Connector", Schema::Connectors) && CreateEndOfDayHistory() &&
           CreateTable("Mappings.UserDefinedFields", Schema::UserDefinedFields) && transaction.Commit();
}

bool TSQLGeneric::CreateEndOfDayHistory() {
    const SQLite::TRead<bool> found = HasTable("history.eod");
    if (!found || *found)
        return found.Ok();
    return CreateTable("history.eod", Schema::EndOfDays) &&
           Execute(
               "CREATE TRIGGER IF NOT EXISTS 'eod.cycle' AFTER INSERT ON 'history.eod' BEGIN DELETE FROM 'history.eod' "
               "WHERE 'history.eod'.Date NOT IN (SELECT Date FROM 'history.eod' ORDER BY Date DESC LIMIT 21);END;");
}

void TSQLGeneric::DropObsoleteTables() {
    const auto lock = Lock();
    for (const std::string_view table : ObsoleteTables) {
        if (TableExists(table))
            GetConnection().DropTable(table);
    }
    if (TableExists("Interface.Config.Devices") && TableExists("history.nvia")) {
        Execute("DROP TRIGGER IF EXISTS 'nVia.disconnect'; DROP TRIGGER IF EXISTS 'nVia.connect';");
        GetConnection().DropTable("history.nvia");
    }
}

namespace {

int FirstNumber(const SQLite::TSQLResult& rows) {
    return rows.First().Int(0);
}

}  // namespace

SQLite::TRead<int> TSQLGeneric::GetFirstClient(bool all) const {
    return Read("SELECT min(Client) FROM 'Interface.Clients' WHERE ? OR Disabled=0", all).Then(FirstNumber);
}

SQLite::TRead<int> TSQLGeneric::GetNextClient(int client, bool all) const {
    return Read("SELECT min(Client) FROM 'Interface.Clients' WHERE Client>? AND (? OR Disabled=0)", client, all)
        .Then(FirstNumber);
}

SQLite::TRead<std::vector<int>> TSQLGeneric::ListClients() const {
    return Read("SELECT Client FROM 'Interface.Clients' WHERE Client!=0 AND Disabled=0 ORDER BY Client")
        .Then([](const SQLite::TSQLResult& rows) {
            std::vector<int> clients;
            for (const auto& row : rows)
                clients.push_back(row.Int(0));
            return clients;
        });
}

bool TSQLGeneric::IsMultiClient() const {
    const auto clients = ListClients();
    return clients && clients->size() > 1;
}

SQLite::TRead<bool> TSQLGeneric::HasClient(int client) const {
    return Read("SELECT Client FROM 'Interface.Clients' WHERE Client=? AND Disabled=0", client)
        .Then([](const SQLite::TSQLResult& rows) { return !rows.Empty(); });
}

bool TSQLGeneric::InsertError(std::string_view level, std::string_view message) {
    return Execute("INSERT INTO 'Interface.Error' (Level,Message,TimeStamp) VALUES (?,?,?)", level, message,
                   LocalTimeStamp())
        .Ok();
}

bool TSQLGeneric::DeleteOldErrors(uint32_t days, const xtime& today) {
    return today.IsValid() &&
           Execute("DELETE FROM 'Interface.Error' WHERE julianday(?) - julianday(date(TimeStamp)) > ?",
                   today.Format("%Y-%m-%d"), days)
               .Ok();
}

int TSQLGeneric::CountErrors() const {
    const auto count = Read("SELECT count(*) FROM 'Interface.Error'");
    return count ? count->First().Int(0) : -1;
}

bool TSQLGeneric::InsertEndOfDay(std::string_view date, const xtime& now) {
    xtime midnight;
    if (date.find_first_not_of("0123456789") != date.npos || !midnight.ParseFormat(date, "YYYYMMDD"))
        return false;
    const auto offset = EndOfDayOffset(midnight, now);
    const auto lock = Lock();
    return offset && TableExists("history.eod") && InsertRow("history.eod", {ToNumber<int>(date), *offset});
}

xstring TSQLGeneric::GetEndOfDayTime() const {
    const auto offsets = Read("SELECT Offset FROM 'history.eod' ORDER BY Offset ASC LIMIT 3");
    if (!offsets || offsets->Empty())
        return {};
    int64_t sum = 0;
    for (const auto& row : *offsets)
        sum += row.Int(0);
    const int64_t mean = sum / static_cast<int64_t>(offsets->RowCount());
    const auto minute = static_cast<int>((mean % MinutesPerDay + MinutesPerDay) % MinutesPerDay);
    return xtime::FormatFields("%H:%M", {.Hour = minute / 60, .Minute = minute % 60});
}

bool TSQLGeneric::InsertConnector(const TConnectorInfo& connector) {
    if (connector.Socket == NoSocket)
        return false;
    const auto inserted = Execute(
        "INSERT INTO 'Interface.Connector' (CID,Socket,IP,Machine,Port,SSL,UUID,Version,TimeStamp) "
        "SELECT ?1,?2,?3,?4,?5,?6,?7,?8,?9 "
        "WHERE NOT EXISTS (SELECT CID FROM 'Interface.Connector' WHERE Socket=?2)",
        connector.CID, connector.Socket, connector.IP, connector.Machine, connector.Port, connector.SSL, connector.UUID,
        connector.Version, LocalTimeStamp());
    return inserted.Changes > 0;
}

bool TSQLGeneric::DeleteConnectorBySocket(int socket) {
    return socket == NoSocket || Execute("DELETE FROM 'Interface.Connector' WHERE Socket=?", socket);
}

bool TSQLGeneric::DeleteConnector(std::string_view uuid, uint32_t connectorId) {
    return Execute("DELETE FROM 'Interface.Connector' WHERE UUID=?1 AND (?2=0 OR CID=?2)", uuid, connectorId).Ok();
}

xstring TSQLGeneric::GetConnectorVersion(uint32_t connectorId) const {
    if (connectorId == 0)
        return {};
    const auto version = Read("SELECT Version FROM 'Interface.Connector' WHERE CID=?", connectorId);
    return version ? version->First().Text(0) : xstring();
}

SQLite::TRead<std::vector<TUserDefinedField>> TSQLGeneric::LoadUserDefinedFields() const {
    return Read("SELECT Source,Target,Type FROM 'Mappings.UserDefinedFields' WHERE Active=1 AND Source!=''")
        .Then([](const SQLite::TSQLResult& rows) {
            std::vector<TUserDefinedField> fields;
            for (const auto& row : rows)
                fields.push_back({row.Text("Source"), row.Text("Target"), row.Int("Type")});
            return fields;
        });
}

SQLite::TRead<std::vector<xstring>> TSQLGeneric::ListUserDefinedFlags() const {
    return Read("SELECT Source FROM 'Mappings.UserDefinedFields' WHERE Active=1 AND Source LIKE 'UDF_%'")
        .Then([](const SQLite::TSQLResult& rows) {
            std::vector<xstring> sources;
            for (const auto& row : rows)
                sources.emplace_back(row.Text(0));
            return sources;
        });
}

}  // namespace orvan
