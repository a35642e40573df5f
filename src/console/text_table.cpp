#include "console/text_table.h"

#include <algorithm>

namespace orvan {

TTextTable::TTextTable(std::vector<TColumn> columns) : Columns(std::move(columns)) {
    for (const TColumn& column : Columns)
        Header += FormatCell(column.Caption, column);
    Header += "\r\n";
}

std::string TTextTable::FormatCell(std::string_view text, const TColumn& column) {
    if (column.Alignment == TAlignment::Hidden)
        return {};
    const size_t indent = std::min(column.Indent, column.Width);
    const size_t space = column.Width - indent;
    text = text.substr(0, space);

    std::string cell(column.Alignment == TAlignment::Left ? indent : space - text.size(), ' ');
    cell += text;
    cell.resize(column.Width, ' ');
    return cell;
}

void TTextTable::AddCell(std::string_view value, std::string_view prefix, std::string_view suffix) {
    Body += prefix;
    if (Current < Columns.size())
        Body += FormatCell(value, Columns[Current]);
    Body += suffix;
    if (++Current >= Columns.size())
        EndRow();
}

void TTextTable::AddCells(std::initializer_list<std::string_view> values) {
    for (const std::string_view value : values)
        AddCell(value);
}

void TTextTable::EndRow() {
    Body += "\r\n";
    Current = 0;
}

}  // namespace orvan
