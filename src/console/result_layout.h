#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

// How the rows of a statement are fitted to the screen.

namespace orvan {

namespace SQLite {
class TSQLResult;
}

/// The width of each column, not counting the blank before it. Columns shrink to fit the screen, but never below 1.
std::vector<size_t> GetColumnWidths(const SQLite::TSQLResult& result, int screenWidth);

/// At most `width` bytes of the text, never half a UTF-8 character, padded with blanks to `width` characters.
std::string FitToWidth(std::string_view text, size_t width);

}  // namespace orvan
