#include "db/schema.h"

#include <algorithm>
#include <set>

#include "base/text/xstring.h"
#include "db/sql_base.h"
#include "sql/value.h"

namespace orvan {
namespace {

/// SQLite compares column names without regard to case.
SQLite::TRead<std::set<std::string>> ColumnNamesOf(const TSQLBase& database, std::string_view table) {
    return database.Read("PRAGMA table_info(" + SQLite::QuoteText(table) + ")").Then([](SQLite::TSQLResult rows) {
        std::set<std::string> names;
        for (const auto& row : rows)
            names.insert(xstring(row.Text("name")).ToLower());
        return names;
    });
}

/// Every object of the main schema: temporary ones are refused to what comes from outside.
SQLite::TSQLRead ReadProgramObjects(const TSQLBase& database) {
    return database.Read("SELECT type, name, tbl_name, sql FROM sqlite_master");
}

bool IsVirtual(std::string_view sql) {
    return xstring(std::string(sql.substr(0, 30))).ToLower().starts_with("create virtual");
}

}  // namespace

TTableShapes ReadTableShapes(const TSQLBase& database) {
    TTableShapes shapes;
    const SQLite::TSQLRead objects = ReadProgramObjects(database);
    shapes.Read = objects.Status();
    if (!objects)
        return shapes;
    for (const auto& row : *objects) {
        const std::string type = row.Text("type");
        if (type == "table" && FindTableSchema(row.Text("name")))
            shapes.Tables.insert(row.Text("name"));
        else if (type == "trigger" && FindTableSchema(row.Text("tbl_name")))
            shapes.Triggers.insert(row.Text("name") + ": " + row.Text("sql"));
    }
    return shapes;
}

std::vector<std::string> FindTableFaults(const TSQLBase& database, const TTableShapes* before) {
    const SQLite::TSQLRead objects = ReadProgramObjects(database);
    if (!objects)
        return {"its tables cannot be read: " + objects.Status().Error};

    std::vector<std::string> faults;
    std::set<std::string> tables;
    for (const auto& row : *objects) {
        const std::string type = row.Text("type");
        const std::string name = row.Text("name");
        const TTableSchema* table = FindTableSchema(name);
        if (type == "trigger" && before && FindTableSchema(row.Text("tbl_name")) &&
            !before->Triggers.contains(name + ": " + row.Text("sql")))
            faults.push_back("the trigger " + name + " on " + row.Text("tbl_name") + " is new");
        if (!table)
            continue;
        if (type != "table" || IsVirtual(row.Text("sql"))) {
            const std::string kind = type == "table" ? "virtual table" : type;
            faults.push_back(name + " is " + (kind.starts_with('i') ? "an " : "a ") + kind + ", not a table");
            continue;
        }
        tables.insert(name);
        const auto present = ColumnNamesOf(database, name);
        if (!present)
            return {"the columns of " + name + " cannot be read: " + present.Status().Error};
        for (const SQLite::TSQLColumnDef& column : table->Columns) {
            if (!present->contains(xstring(column.Name).ToLower()))
                faults.push_back(name + " lacks its column " + std::string(column.Name));
        }
    }
    if (before) {
        for (const std::string& table : before->Tables) {
            if (!tables.contains(table))
                faults.push_back(table + " is gone");
        }
    }
    return faults;
}

const TTableSchema* FindTableSchema(std::string_view table) {
    const auto found = std::ranges::find(Schema::Tables, table, &TTableSchema::Name);
    return found == std::end(Schema::Tables) ? nullptr : &*found;
}

TColumnUpgrade AddMissingColumns(TSQLBase& database) {
    TColumnUpgrade upgrade;
    auto transaction = database.BeginTransaction();
    for (const TTableSchema& table : Schema::Tables) {
        const SQLite::TRead<bool> exists = database.HasTable(table.Name);
        if (exists && !*exists)
            continue;
        const SQLite::TRead<std::set<std::string>> present =
            exists ? ColumnNamesOf(database, table.Name) : exists.Failure();
        // Columns taken for missing would be added twice, and fail.
        if (!present)
            return {.Ok = false, .Failure = present.Status()};
        for (const SQLite::TSQLColumnDef& column : table.Columns) {
            if (present->contains(xstring(column.Name).ToLower()))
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
