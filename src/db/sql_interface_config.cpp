#include "db/sql_interface_config.h"

namespace orvan {
namespace {

using enum SQLite::TSQLColumnDef::TType;
using enum SQLite::TSQLColumnDef::TOption;

constexpr SQLite::TSQLColumnDef ConfigColumns[] = {{"Section", Text, NotNull}, {"Key", Text, NotNull}, {"Value", Text}};

constexpr SQLite::TSQLColumnDef ErrorColumns[] = {
    {"Level", Text, NotNull}, {"Message", Text, NotNull}, {"TimeStamp", Text}};

std::vector<SQLite::TSQLValues> DefaultSettings() {
    return {
        {"System", "Version", TSQLInterfaceConfig::SchemaVersion},
        {"System", "StationIP", ""},
        {"System", "Active", "0"},
        {"System", "VantorDate", xtime::Now().Format("%Y%m%d")},
        {"System", "StationNumber", "0"},
        {"ComServer", "IP", "127.0.0.1"},
        {"ComServer", "Port", "90"},
        {"WebAccess", "Port", "7755"},
        {"Config", "CID", "1"},
        {"PosPosting", "CashRegistersFromOutlets", "1"},
        {"PosPosting", "GratuitiesAsTAAAlsoInPPL3", "2"},
        {"PosPosting", "ExpensesAsTAAAlsoInPPL3", "2"},
        {"Config", "SocketServer", "8200"},
    };
}

}  // namespace

TSQLInterfaceConfig::TSQLInterfaceConfig(TSQLBase& main) : TSQLConfig(main) {
    CreateTables();
}

bool TSQLInterfaceConfig::CreateTables() {
    const bool settings = CreateSettings();
    return CreateErrorLog() && settings;
}

bool TSQLInterfaceConfig::CreateSettings() {
    auto transaction = BeginTransaction();
    if (!CreateTableWithRows(Table, ConfigColumns, DefaultSettings()))
        return false;
    Execute("CREATE INDEX IF NOT EXISTS 'Interface.Config.idx' ON 'Interface.Config'(Section,Key)");
    return transaction.Commit();
}

bool TSQLInterfaceConfig::CreateErrorLog() {
    auto transaction = BeginTransaction();
    if (!CreateTable("Interface.Error", ErrorColumns))
        return false;
    if (!TableExists("history.error") && CreateTable("history.error", ErrorColumns)) {
        Execute(
            "CREATE TRIGGER IF NOT EXISTS 'err.backup' BEFORE DELETE ON 'Interface.Error' FOR EACH ROW BEGIN "
            "INSERT INTO 'history.error' VALUES(old.Level,old.Message,old.TimeStamp);END;");
    }
    return transaction.Commit();
}

}  // namespace orvan
