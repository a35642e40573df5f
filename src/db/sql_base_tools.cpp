#include <json/value.h>

#include <charconv>
#include <limits>
#include <utility>

#include "base/text/xstream.h"
#include "base/xml/xxml.h"
#include "db/sql_base.h"
#include "db/sql_info.h"
#include "platform/file.h"

namespace orvan {
namespace {

using SQLite::QuoteName;
using SQLite::QuoteText;
using SQLite::TSQLRead;
using SQLite::TSQLResult;
using SQLite::TSQLRow;

/// The number, if the text is nothing else.
template <class T>
std::optional<T> WholeNumber(std::string_view text) {
    T number{};
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
    return error == std::errc() && end == text.data() + text.size() ? std::optional(number) : std::nullopt;
}

// Scripts

constexpr std::string_view SequenceTable = "sqlite_sequence";
constexpr std::string_view StatementEnd = ";\r";

bool IsNumericLiteral(std::string_view text) {
    return text.find_first_not_of("0123456789+-.e") == text.npos && WholeNumber<double>(text);
}

std::string ScriptValue(std::optional<std::string_view> cell, bool textColumn) {
    if (!cell)
        return textColumn ? "''" : "NULL";
    if (cell->find('\0') != cell->npos)
        return Concat(textColumn ? "CAST(X'" : "X'", BytesToHex(*cell), textColumn ? "' AS TEXT)" : "'");
    return !textColumn && IsNumericLiteral(*cell) ? std::string(*cell) : QuoteText(*cell);
}

std::string ScriptHead(std::string_view table, std::string_view where, std::string_view definition) {
    if (!where.empty())
        return Concat("DELETE FROM ", QuoteText(table), " ", where, StatementEnd);
    if (table == SequenceTable)
        return Concat("DELETE FROM ", QuoteText(table), StatementEnd);
    return Concat("DROP TABLE IF EXISTS ", QuoteText(table), StatementEnd, definition, StatementEnd);
}

std::string ScriptInsert(std::string_view table, const TSQLResult& columns, const TSQLRow& row) {
    std::vector<xstring> names;
    std::vector<xstring> values;
    for (const TSQLRow& column : columns) {
        names.emplace_back(column.Text("name"));
        values.emplace_back(
            ScriptValue(row.Field(names.back()), table == SequenceTable || column.Text("type") == "TEXT"));
    }
    return Concat("INSERT INTO ", QuoteText(table), " (", Join(names, ","), ") VALUES(", Join(values, ","), ")",
                  StatementEnd);
}

/// Nothing when the table cannot be read: a script without its rows would empty the table that it is run on.
std::optional<std::string> BuildScript(const TSQLBase& database, std::string_view table, std::string_view where) {
    const auto lock = database.Lock();
    const TSQLRead definition = database.Read("SELECT sql FROM sqlite_master WHERE type='table' AND name=?", table);
    const TSQLRead columns = database.Read("SELECT name,type FROM pragma_table_info(?)", table);
    const TSQLRead rows = database.Read(Concat("SELECT * FROM ", QuoteName(table), " ", where));
    if (!definition || definition->Empty() || !columns || !rows)
        return std::nullopt;

    std::string script = ScriptHead(table, where, definition->First().Text(0));
    for (const TSQLRow& row : *rows)
        script += ScriptInsert(table, *columns, row);
    return script;
}

// Spreadsheets

using TAttributes = std::initializer_list<std::pair<std::string_view, std::string_view>>;

TXmlNode* WithAttributes(XXML& document, TXmlNode* node, TAttributes attributes) {
    for (const auto& [name, value] : attributes)
        document.AddAttr(node, name, value);
    return node;
}

TXmlNode* AddElement(XXML& document, TXmlNode* parent, std::string_view name, TAttributes attributes = {}) {
    return WithAttributes(document, document.AddNode(parent, name), attributes);
}

TXmlNode* AddWorkbook(XXML& document) {
    constexpr std::string_view Spreadsheet = "urn:schemas-microsoft-com:office:spreadsheet";
    TXmlNode* workbook = WithAttributes(document, document.AddNode("", "Workbook"),
                                        {{"xmlns", Spreadsheet},
                                         {"xmlns:o", "urn:schemas-microsoft-com:office:office"},
                                         {"xmlns:x", "urn:schemas-microsoft-com:office:excel"},
                                         {"xmlns:ss", Spreadsheet},
                                         {"xmlns:html", "http://www.w3.org/TR/REC-html40"}});
    TXmlNode* styles = AddElement(document, workbook, "Styles");
    AddElement(document, styles, "Style", {{"ss:ID", "Default"}, {"ss:Name", "Normal"}});
    TXmlNode* header = AddElement(document, styles, "Style", {{"ss:ID", "header"}});
    AddElement(document, header, "Font", {{"ss:Bold", "1"}});
    return workbook;
}

void AddCell(XXML& document, TXmlNode* row, xstring text, TAttributes attributes = {}) {
    // The XML writer leaves ampersands as they are.
    text.ReplaceAll("&", " ");
    TXmlNode* cell = AddElement(document, row, "Cell", attributes);
    WithAttributes(document, document.AddNode(cell, "Data", text), {{"ss:Type", "String"}});
}

/// "RoomName" becomes "Room Name" and "XMLData" "XML Data"; "MessageID" stays.
std::string ReadableName(std::string_view name) {
    const auto isUpper = [&](size_t i) { return name[i] >= 'A' && name[i] <= 'Z'; };
    std::string readable;
    for (size_t i = 0; i < name.size(); ++i) {
        if (i > 0 && i + 1 < name.size() && isUpper(i) && !isUpper(i + 1))
            readable += ' ';
        readable += name[i];
    }
    return readable;
}

void AddRows(XXML& document, TXmlNode* table, const TSQLResult& result) {
    TXmlNode* header = AddElement(document, table, "Row");
    for (size_t column = 0; column < result.ColumnCount(); ++column)
        AddCell(document, header, ReadableName(result.ColumnName(column)), {{"ss:StyleID", "header"}});
    AddCell(document, AddElement(document, table, "Row"), "");
    for (const TSQLRow& row : result) {
        TXmlNode* cells = AddElement(document, table, "Row");
        for (size_t column = 0; column < result.ColumnCount(); ++column)
            AddCell(document, cells, row.Text(column));
    }
}

// Pages

/// Numbers of 32 bits, signed or not, go as numbers; larger ones, and texts, stay texts, so that none is changed.
Json::Value JsonCell(const TSQLRow& row, size_t column, TColumnKind kind) {
    constexpr int64_t Smallest = std::numeric_limits<int32_t>::min();
    constexpr int64_t Limit = std::numeric_limits<uint32_t>::max();
    if (kind == TColumnKind::Float)
        return row.Double(column);
    const std::string text = row.Text(column);
    if (kind == TColumnKind::Integer || kind == TColumnKind::Other) {
        const auto number = text.empty() ? 0 : WholeNumber<int64_t>(text);
        if (number && *number >= Smallest && *number < Limit)
            return Json::Int64{*number};
    }
    return text;
}

/// A table, or a view, of the name in any case.
SQLite::TRead<bool> IsInSchema(const TSQLBase& database, std::string_view table) {
    return database
        .Read("SELECT 1 FROM sqlite_master WHERE type IN ('table','view') AND name=? COLLATE NOCASE LIMIT 1", table)
        .Then([](TSQLResult rows) { return !rows.Empty(); });
}

TSQLRead ReadPage(const TSQLBase& database, std::string_view table, const TTablePage& page) {
    constexpr int64_t NoLimit = -1;
    const std::string select = page.Select.empty() ? "SELECT _ROWID_,* FROM " + QuoteName(table) : page.Select;
    if (page.RowId)
        return database.Read(select + " WHERE _ROWID_=?", *page.RowId);
    if (page.Offset == 0 && page.Count == 0)
        return database.Read(select);
    return database.Read(select + " LIMIT ?,?", page.Offset, page.Count == 0 ? NoLimit : page.Count);
}

}  // namespace

bool TSQLBase::DumpTable(std::string_view table, const std::string& file, std::string_view where, bool append) const {
    const auto script = BuildScript(*this, table, where);
    if (!script)
        return false;
    platform::TFile out(file, append ? platform::TOpenMode::Append : platform::TOpenMode::Write);
    return out.Write(*script) && out.Close();
}

bool TSQLBase::ExportSpreadsheet(std::string_view table, XXML& document, std::string_view orderBy,
                                 std::string_view select) const {
    if (table.empty() || !IsOpen())
        return false;
    const std::string source = select.empty() ? "SELECT * FROM " + QuoteName(table) : std::string(select);
    const TSQLRead read = Read(Concat(source, orderBy.empty() ? "" : " ORDER BY ", orderBy));
    if (!read) {
        // A table that is not there has no rows, as on its page; one that is there and does not read is no empty sheet.
        const SQLite::TRead<bool> present = IsInSchema(*this, table);
        if (!present || *present)
            return false;
    }
    static const TSQLResult NoRows;
    const TSQLResult& result = read ? *read : NoRows;

    constexpr size_t HeadRows = 2;
    TXmlNode* sheet =
        AddElement(document, AddWorkbook(document), "Worksheet", {{"ss:Name", xstring(table).ReplaceAll(".", " ")}});
    TXmlNode* grid = AddElement(document, sheet, "Table",
                                {{"ss:ExpandedColumnCount", Concat(result.ColumnCount())},
                                 {"ss:DefaultColumnWidth", "110"},
                                 {"ss:ExpandedRowCount", Concat(result.Empty() ? 0 : result.RowCount() + HeadRows)},
                                 {"x:FullColumns", "1"},
                                 {"x:FullRows", "1"}});
    if (!result.Empty())
        AddRows(document, grid, result);
    return true;
}

bool TSQLBase::GetTablePage(std::string_view table, Json::Value& out, TSQLInfo* info, const TTablePage& page) const {
    if (table.empty() || !IsOpen())
        return false;
    if (info && !info->HasTableInfo(table)) {
        if (const SQLite::TRead<bool> columns = info->CreateTableInfo(table); !columns)
            return false;
    }
    const TSQLRead read = ReadPage(*this, table, page);
    if (!read) {
        // A table that is not there has no rows; one that is there and does not read is no empty table.
        const SQLite::TRead<bool> present = IsInSchema(*this, table);
        if (!present || *present)
            return false;
        out["total"] = 0;
        return true;
    }
    const TSQLResult& result = *read;

    const xstring arrayName = page.ArrayName.empty() ? xstring(table).ReplaceAll(".", "_") : xstring(page.ArrayName);
    out["total"] = static_cast<int>(result.RowCount());
    for (const TSQLRow& row : result) {
        Json::Value& object = out[arrayName].append(Json::objectValue);
        for (size_t column = 0; column < result.ColumnCount(); ++column) {
            const std::string name = result.ColumnName(column);
            object[name] = JsonCell(row, column, info ? info->GetColumnType(table, name) : TColumnKind::Text);
        }
    }
    return true;
}

}  // namespace orvan
