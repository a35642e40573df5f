// The directory "/sql/".
#include "base/text/encoding.h"
#include "base/text/xstream.h"
#include "base/xml/xxml.h"
#include "console/admin_context.h"
#include "console/console.h"
#include "console/result_layout.h"
#include "db/sql_base.h"
#include "sql/budget.h"

namespace orvan {
namespace {

// Every statement runs apart from the store's writers and the tills: it is judged on a connection that can only read,
// and runs there when it writes nothing. Only a statement that writes, for a session that may, runs on the store's
// connection. All its rows are kept in memory, and count against its budget.
constexpr auto StatementTime = 20s;
constexpr uint64_t StatementMemory = uint64_t{256} << 20;
constexpr int LargestValue = 64 << 20;

/// What a statement fails with while the database is closed.
constexpr std::string_view NoDatabase = "null pointer 'sqldatabase'";

xstring PrepareSql(xstring statement) {
    statement.ReplaceAll("\"", "'");
    if (!statement.ends_with(';'))
        statement += ';';
    return statement;
}

/// Nothing when the statement writes; a reader that cannot be had, or a statement that does not compile, gives its
/// failure.
std::optional<SQLite::TSQLResult> RunReading(const TSQLBase& database, const xstring& statement,
                                             const std::function<bool()>& stopping) {
    if (!database.IsOpen())
        return database.GetConnection().QueryReadOnly(statement);
    SQLite::TSQLConnection reader;
    if (const int code = reader.Open(database.GetPath(), true); code != 0)
        return SQLite::TSQLResult({.Code = code, .Error = reader.GetLastError()});
    // Its sorts and temporary tables stay in memory, where the budget counts them, and not in files without bound.
    reader.Execute("PRAGMA temp_store = MEMORY");
    const SQLite::TSQLBudget budget(reader, StatementTime, StatementMemory, LargestValue, stopping);
    return reader.QueryReadOnly(statement);
}

/// Nothing when the statement would need the permission to write. A stop of the program interrupts it.
std::optional<SQLite::TSQLResult> Run(TAdminContext& instance, const xstring& text, bool mayWrite) {
    TSQLBase& database = instance.GetDatabase();
    const auto stopping = [&instance] { return instance.IsStopping(); };
    const xstring statement = PrepareSql(text);
    if (auto read = RunReading(database, statement, stopping))
        return read;
    if (!mayWrite)
        return std::nullopt;
    SQLite::TSQLBaseConnection& connection = database.GetConnection();
    const SQLite::TSQLBudget budget(connection, StatementTime, StatementMemory, LargestValue, stopping);
    return connection.Query(statement);
}

/// The statement for "dir TABLE" and "dir TABLE CONDITION"; empty when no table is named.
xstring TableQuery(const xstring& argument) {
    const xstring table = xstring(argument).TruncateAt(" ");
    if (table.empty() || table.starts_with('/'))
        return {};
    const xstring condition = argument.After(" ");
    return Concat("SELECT * from '", table, '\'', condition.empty() ? "" : " WHERE ", condition);
}

}  // namespace

void TConsole::ListTables(const xstring& line) {
    const xstring argument = line.After(" ");
    if (const xstring query = TableQuery(argument); !query.empty())
        return ExecuteSql(query);
    if (IsInterfaceBusy())
        return;

    TSQLBase& database = Instance->GetDatabase();
    const auto names = database.GetTableList();
    // A closed database has none; an open one whose list cannot be read says why.
    if (names ? names->empty() : !database.IsOpen())
        return WriteLine("no tables found", TColor::Notice);
    if (!names)
        return WriteLine(Concat("sql error #", names.Status().Code, ' ', names.Status().Error), TColor::Failure);

    TTextTable table({{"entrys", 12, 4, TTextTable::TAlignment::Right}, {"table name", 40}});
    for (const xstring name : *names) {
        if (name.Contains("_") && argument != "/a")
            continue;
        const auto count = database.Query(Concat("SELECT Count(*) FROM '", name.SqlQuoted(), '\''));
        table.AddCells({count.Ok() ? count.First().Text(0) : "n/a", name});
    }
    WriteTable(table);
}

void TConsole::ExecuteSql(const xstring& line) {
    const xstring text = xstring(line).Trim();
    if (text.empty() || IsInterfaceBusy())
        return;

    constexpr std::string_view Select = "select";
    const bool isSelect = EqualsIgnoreCase(text.Mid(0, Select.size()), Select);
    TSQLBase& database = Instance->GetDatabase();
    const auto result = Run(*Instance, text, SqlWritePermission);

    if (!result)
        WriteLine("permission required", TColor::Failure);
    else if (const SQLite::TSQLStatus& status = result->Status(); !status)
        WriteLine(
            Concat("sql error #", status.Code, ' ', database.IsOpen() ? std::string_view(status.Error) : NoDatabase),
            TColor::Failure);
    else if (!result->Empty())
        WriteResult(*result);
    else if (isSelect)
        WriteLine("no record(s) found", TColor::Notice);
}

void TConsole::WriteResult(const SQLite::TSQLResult& result) {
    const std::vector<size_t> widths = GetColumnWidths(result, Protocol->GetColumns());

    Write("\r\n", TColor::Header);
    for (size_t column = 0; column < widths.size(); ++column)
        Write(' ' + FitToWidth(result.ColumnName(column), widths[column]), TColor::Unchanged);

    Write("\r\n", TColor::Plain);
    for (const SQLite::TSQLRow& row : result) {
        for (size_t column = 0; column < widths.size(); ++column)
            Write(' ' + FormatValue(row.Text(column), result.ColumnName(column), widths[column]), TColor::Unchanged);
        Write("\r\n", TColor::Unchanged);
    }
    Write("\r\n", TColor::Unchanged);
}

xstring TConsole::FormatValue(xstring value, std::string_view column, size_t width) const {
    if (value.starts_with('<')) {
        if (const XXML document(value); document.IsValid() && !document.GetRootName().empty()) {
            const std::string cell = FitToWidth(document.Str(), width);
            return IsWeb() ? Concat("<![CDATA[", cell, "]]>") : xstring(cell);
        }
    } else if (column == "Description" && !IsWeb()) {
        value.Recode(TRecode::Utf8ToLatin1);
    } else if (column == "Flags" && IsWeb() && !IsUtf8(value)) {
        value.Recode(TRecode::Latin1ToUtf8);
    }
    return FitToWidth(value, width);
}

}  // namespace orvan
