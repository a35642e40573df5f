#include "db/sql_base.h"

#include <algorithm>
#include <utility>

#include "base/exception.h"
#include "db/schema.h"

namespace orvan {
namespace {

const TSQLBase& Required(const TSQLBase* main) {
    MY_ASSERT_TEXT(main, "SQLBase");
    return *main;
}

bool IsShadowTable(std::string_view name) {
    constexpr std::string_view Marks[] = {"_content", "_segdir", "_segments"};
    return std::ranges::any_of(Marks, [&](std::string_view mark) { return name.find(mark) != name.npos; });
}

/// Names the columns where it knows them: a column that an older database gained stands last in its table.
std::string InsertStatement(std::string_view table, size_t valueCount, bool replace) {
    std::string sql = (replace ? "REPLACE INTO " : "INSERT INTO ") + SQLite::QuoteName(table);
    if (const TTableSchema* schema = FindTableSchema(table); schema && schema->Columns.size() == valueCount) {
        for (const char* separator = " ("; const SQLite::TSQLColumnDef& column : schema->Columns)
            sql += std::exchange(separator, ",") + SQLite::QuoteName(column.Name);
        sql += ")";
    }
    sql += " VALUES(";
    for (size_t i = 0; i < valueCount; ++i)
        sql += i == 0 ? "?" : ",?";
    return sql + ")";
}

}  // namespace

TSQLBase::TSQLBase(std::string path) : Path(std::move(path)), Connection(std::make_unique<SQLite::TSQLConnection>()) {}

TSQLBase::TSQLBase(const TSQLBase* main)
    : Path(Required(main).Path), Connection(std::make_unique<SQLite::TSQLShareConnection>(main->Connection.get())) {}

TSQLBase::~TSQLBase() = default;

bool TSQLBase::Open() {
    const auto lock = Lock();
    return IsOpen() || Connection->Open(Path) == 0;
}

void TSQLBase::Close() {
    Connection->Close();
}

SQLite::TSQLResult TSQLBase::Query(std::string_view sql) {
    if (sql.empty())
        return SQLite::TSQLResult({.Code = 1, .Error = "empty statement"});
    return Connection->Query(sql);
}

bool TSQLBase::InsertRow(std::string_view table, const SQLite::TSQLValues& values, bool replace) {
    return Connection->ExecuteWith(InsertStatement(table, values.size(), replace), values).Ok();
}

bool TSQLBase::CreateTableWithRows(std::string_view table, SQLite::TSQLTableDef columns,
                                   const std::vector<SQLite::TSQLValues>& rows) {
    auto transaction = BeginTransaction();
    if (!TableExists(table) && CreateTable(table, columns)) {
        for (const SQLite::TSQLValues& row : rows)
            InsertRow(table, row);
    }
    return TableExists(table) && transaction.Commit();
}

SQLite::TRead<std::vector<std::string>> TSQLBase::GetTableList() const {
    return Read("SELECT tbl_name FROM sqlite_master WHERE type='table' ORDER BY tbl_name")
        .Then([](const SQLite::TSQLResult& rows) {
            std::vector<std::string> names;
            for (const auto& row : rows) {
                if (!IsShadowTable(row.Text(0)))
                    names.push_back(row.Text(0));
            }
            return names;
        });
}

}  // namespace orvan
