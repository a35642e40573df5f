#pragma once

#include <json/forwards.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "sql/connection.h"
#include "sql/transaction.h"

namespace orvan {

class TSQLInfo;
class XXML;

/// Which rows GetTablePage returns, and under which name.
struct TTablePage {
    std::string ArrayName;  ///< empty: the table's name with "_" for "."
    std::string Select;     ///< a statement of the program's own; empty: all columns, after the row id
    uint32_t Offset = 0;
    uint32_t Count = 0;                 ///< 0: all
    std::optional<int64_t> RowId = {};  ///< only this row of the table
};

/// The interface database, and the base of its table classes. The main object opens and closes the file; each table
/// object is built on it and follows it through every reconnect. All have one lock, the connection's, so every
/// operation is thread-safe. While the database is closed, reads find nothing and writes fail.
class TSQLBase {
public:
    /// The main object, not yet open.
    explicit TSQLBase(std::string path);
    virtual ~TSQLBase();

    TSQLBase(const TSQLBase&) = delete;
    TSQLBase& operator=(const TSQLBase&) = delete;

    /// True when the database is open afterwards. Only on the main object do Open and Close change anything.
    bool Open();
    void Close();
    bool IsOpen() const { return Connection->IsOpen(); }

    const std::string& GetPath() const { return Path; }
    SQLite::TSQLBaseConnection& GetConnection() { return *Connection; }
    const SQLite::TSQLBaseConnection& GetConnection() const { return *Connection; }

    // Short forms of what the connection offers; sql/connection.h and sql/transaction.h say what they promise.

    /// `const auto lock = Lock();`
    scope_lock Lock() const { return Connection->Lock(); }

    /// `auto transaction = BeginTransaction(); ... return transaction.Commit();`
    SQLite::TSQLTransaction BeginTransaction() { return SQLite::TSQLTransaction(*Connection); }
    void AfterCommit(std::function<void()> action) { Connection->AfterCommit(std::move(action)); }
    void AfterRollback(std::function<void()> action) { Connection->AfterRollback(std::move(action)); }

    template <class... TValues>
    SQLite::TSQLStatus Execute(std::string_view sql, const TValues&... values) {
        return Connection->Execute(sql, values...);
    }

    template <class... TValues>
    SQLite::TSQLRead Read(std::string_view sql, const TValues&... values) const {
        return Connection->Read(sql, values...);
    }

    /// Whether the table is there; a schema that cannot be read is a failure.
    SQLite::TRead<bool> HasTable(std::string_view table) const { return Connection->HasTable(table); }
    /// The same for callers to whom a schema that cannot be read is as good as a missing table.
    bool TableExists(std::string_view table) const { return Connection->TableExists(table); }
    bool CreateTable(std::string_view table, SQLite::TSQLTableDef columns) {
        return Connection->CreateTable(table, columns);
    }

    /// Runs an operator's text or a script. The empty text fails with code 1.
    SQLite::TSQLResult Query(std::string_view sql);

    /// Inserts a row given by the values of all its columns: `InsertRow("Interface.Clients", {1, false})`.
    /// With `replace` it takes the place of a row with the same key.
    bool InsertRow(std::string_view table, const SQLite::TSQLValues& values, bool replace = false);

    /// Creates a missing table together with its first rows, all or nothing. An existing table is left alone.
    bool CreateTableWithRows(std::string_view table, SQLite::TSQLTableDef columns,
                             const std::vector<SQLite::TSQLValues>& rows);

    /// The names of all tables in byte order, without the shadow tables of full-text indexes; or the failure.
    SQLite::TRead<std::vector<std::string>> GetTableList() const;

    // The tools below fail while the database is closed and for an empty table name. Their `where`, `orderBy` and
    // `select` arguments are SQL: they must never be outside text.

    /// Writes a script that recreates the table or, with a clause such as "WHERE Ref>0", replaces those rows.
    bool DumpTable(std::string_view table, const std::string& file, std::string_view where = {},
                   bool append = false) const;

    /// Fills an empty document with an XML Spreadsheet 2003 workbook of the table, or of `select`. A missing table has
    /// no rows; one that cannot be read is false, with the document left empty.
    bool ExportSpreadsheet(std::string_view table, XXML& document, std::string_view orderBy = {},
                           std::string_view select = {}) const;

    /// Sets out["total"] and appends one object a row to the page's array. With `info`, and a table name in lower case,
    /// numbers become JSON numbers; else every cell is a string. A missing table has no rows; one that
    /// cannot be read is false, and changes nothing in `out`.
    bool GetTablePage(std::string_view table, Json::Value& out, TSQLInfo* info, const TTablePage& page = {}) const;

protected:
    /// A table object on the database of `main`.
    explicit TSQLBase(const TSQLBase* main);

private:
    const std::string Path;
    const std::unique_ptr<SQLite::TSQLBaseConnection> Connection;
};

}  // namespace orvan
