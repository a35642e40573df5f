#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace orvan {

/// Lays out a listing. Cells are cut or padded to their column's width in bytes, and nothing else separates them.
class TTextTable {
public:
    enum class TAlignment {
        Left,
        Right,
        Hidden,  ///< The column shows nothing, not even blanks.
    };

    struct TColumn {
        std::string_view Caption;
        size_t Width = 0;
        size_t Indent = 0;  ///< Blanks within the width, on the side that the text is aligned to.
        TAlignment Alignment = TAlignment::Left;
    };

    explicit TTextTable(std::vector<TColumn> columns);

    static std::string FormatCell(std::string_view text, const TColumn& column);

    /// Prefix and suffix are for control text: they take no width. The last column ends the row.
    void AddCell(std::string_view value, std::string_view prefix = {}, std::string_view suffix = {});
    /// Ends a row early or, after a complete one, adds an empty line.
    void EndRow();

    /// Cells with plain values.
    void AddCells(std::initializer_list<std::string_view> values);

    const std::string& GetHeader() const { return Header; }
    const std::string& GetBody() const { return Body; }

private:
    const std::vector<TColumn> Columns;
    size_t Current = 0;
    std::string Header;
    std::string Body;
};

}  // namespace orvan
