#include "db/schema.h"

#include <algorithm>
#include <set>

#include "base/text/xstring.h"
#include "db/sql_base.h"
#include "sql/value.h"

namespace orvan {
namespace {

/// SQLite compares column names without regard to case.
std::set<std::string> ColumnNamesOf(const TSQLBase& database, std::string_view table) {
    std::set<std::string> names;
    for (const auto& row : database.Select("PRAGMA table_info(" + SQLite::QuoteText(table) + ")"))
        names.insert(xstring(row.Text("name")).ToLower());
    return names;
}

}  // namespace

const TTableSchema* FindTableSchema(std::string_view table) {
    const auto found = std::ranges::find(Schema::Tables, table, &TTableSchema::Name);
    return found == std::end(Schema::Tables) ? nullptr : &*found;
}

TColumnUpgrade AddMissingColumns(TSQLBase& database) {
    TColumnUpgrade upgrade;
    auto transaction = database.BeginTransaction();
    for (const TTableSchema& table : Schema::Tables) {
        if (!database.TableExists(table.Name))
            continue;
        const std::set<std::string> present = ColumnNamesOf(database, table.Name);
        for (const SQLite::TSQLColumnDef& column : table.Columns) {
            if (present.contains(xstring(column.Name).ToLower()))
                continue;
            const std::string name = std::string(table.Name) + '.' + std::string(column.Name);
            const std::string sql = SQLite::BuildAddColumnStatement(table.Name, column);
            if (sql.empty())
                upgrade.Refused.push_back(name);
            else if (database.Execute(sql))
                upgrade.Added.push_back(name);
        }
    }
    // A table without its key cannot be used as the program uses it, so nothing is added to the others either.
    upgrade.Ok = upgrade.Refused.empty() && transaction.Commit();
    upgrade.Failure = transaction.Status();
    if (!upgrade.Ok)
        upgrade.Added.clear();
    return upgrade;
}

}  // namespace orvan
