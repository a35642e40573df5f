#include "console/result_layout.h"

#include <algorithm>
#include <bit>
#include <numeric>

#include "sql/result.h"

namespace orvan {
namespace {

/// Added to every column when the screen has room for it.
constexpr size_t Spacing = 2;
constexpr size_t LongestSequence = 4;

size_t GetColumnWidth(const SQLite::TSQLResult& result, size_t column) {
    size_t width = std::max<size_t>(result.ColumnName(column).size(), 1);
    for (const SQLite::TSQLRow& row : result)
        width = std::max(width, row.Field(column).value_or("").size());
    return width;
}

size_t LeadingOnes(char byte) {
    return static_cast<size_t>(std::countl_one(static_cast<unsigned char>(byte)));
}

/// The bytes of the first character; 1 for anything that is not a UTF-8 sequence.
size_t CharacterLength(std::string_view text) {
    const size_t length = LeadingOnes(text.front());
    if (length < 2 || length > std::min(LongestSequence, text.size()))
        return 1;
    return std::ranges::all_of(text.substr(1, length - 1), [](char byte) { return LeadingOnes(byte) == 1; }) ? length
                                                                                                             : 1;
}

}  // namespace

std::vector<size_t> GetColumnWidths(const SQLite::TSQLResult& result, int screenWidth) {
    const auto screen = static_cast<size_t>(screenWidth);
    const size_t count = result.ColumnCount();
    std::vector<size_t> widths;
    for (size_t column = 0; column < count; ++column)
        widths.push_back(GetColumnWidth(result, column));

    const size_t total = std::accumulate(widths.begin(), widths.end(), count);
    if (total > screen) {
        // Each column may take an equal share of what those before it have left.
        size_t remaining = screen - std::min(screen, count);
        for (size_t column = 0; column < count; ++column) {
            widths[column] = std::clamp<size_t>(remaining / (count - column), 1, widths[column]);
            remaining -= std::min(remaining, widths[column]);
        }
    } else if (screen - total > Spacing * count) {
        for (size_t& width : widths)
            width += Spacing;
    }
    return widths;
}

std::string FitToWidth(std::string_view text, size_t width) {
    size_t bytes = 0;
    size_t characters = 0;
    for (; bytes < text.size(); ++characters) {
        const size_t length = CharacterLength(text.substr(bytes));
        if (bytes + length > width)
            break;
        bytes += length;
    }
    return std::string(text.substr(0, bytes)).append(width - characters, ' ');
}

}  // namespace orvan
