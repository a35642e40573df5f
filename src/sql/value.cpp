#include "sql/value.h"

namespace orvan::SQLite {
namespace {

std::string Quote(std::string_view text, char mark) {
    std::string quoted(1, mark);
    for (const char ch : text)
        quoted.append(ch == mark ? 2 : 1, ch);
    return quoted += mark;
}

}  // namespace

std::string QuoteText(std::string_view text) {
    return Quote(text, '\'');
}

// Not double quotes: SQLite takes an unknown name in double quotes for a text.
std::string QuoteName(std::string_view name) {
    return Quote(name, '`');
}

}  // namespace orvan::SQLite
