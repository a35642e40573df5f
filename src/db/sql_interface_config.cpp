/*
 * Sets up the settings table with its default rows, and the error log with a history that a
 * trigger fills. Construction runs both steps through CreateTables. Each has its own transaction,
 * so a failure in one undoes nothing in the other.
 */
#include "db/sql_interface_config.h"

#include "db/schema.h"

namespace orvan {
namespace {

// Rows are section, key and value. They are built anew on each call because VantorDate takes the
// current day.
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
        {TSQLConfig::StateSection, TSQLConfig::DefaultVantorDateKey, "1"},
    };
}

}  // namespace

TSQLInterfaceConfig::TSQLInterfaceConfig(TSQLBase& main) : TSQLConfig(main) {
    CreateTables();
}

bool TSQLInterfaceConfig::CreateTables() {
    // The result is kept and tested last, so that && cannot skip the error log when the settings
    // fail.
    const bool settings = CreateSettings();
    return CreateErrorLog() && settings;
}

bool TSQLInterfaceConfig::CreateSettings() {
    auto transaction = BeginTransaction();
    if (!CreateTableWithRows(Table, Schema::Config, DefaultSettings()))
        return false;
    Execute("CREATE INDEX IF NOT EXISTS 'Interface.Config.idx' ON 'Interface.Config'(Section,Key)");
    return transaction.Commit();
}

bool TSQLInterfaceConfig::CreateErrorLog() {
    auto transaction = BeginTransaction();
    if (!CreateTable("Interface.Error", Schema::Errors))
        return false;
    // The trigger is made only together with a new history table. It copies each row just before
    // it is deleted from the log. Its INSERT names no columns, so Schema::Errors must keep exactly
    // Level, Message and TimeStamp, in that order.
    if (!TableExists("history.error") && CreateTable("history.error", Schema::Errors)) {
        Execute(
            "CREATE TRIGGER IF NOT EXISTS 'err.backup' BEFORE DELETE ON 'Interface.Error' FOR EACH ROW BEGIN "
            "INSERT INTO 'history.error' VALUES(old.Level,old.Message,old.TimeStamp);END;");
    }
    return transaction.Commit();
}

}  // namespace orvan
