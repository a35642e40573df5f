#pragma once

#include <concepts>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

namespace orvan::SQLite {

/// Bytes that are stored as a BLOB rather than as text.
struct TBlob {
    std::string Bytes;
};

/// A value for one "?" of a statement: NULL, a number, an enum, a text, a TBlob, or an optional of these.
class TSQLValue {
public:
    using TData = std::variant<std::nullptr_t, int64_t, double, std::string, TBlob>;

    TSQLValue(std::nullptr_t = nullptr) {}
    TSQLValue(double number) : Data(number) {}
    TSQLValue(const char* text) : Data(std::string(text)) {}
    TSQLValue(std::string_view text) : Data(std::string(text)) {}
    TSQLValue(const std::string& text) : Data(text) {}
    TSQLValue(TBlob blob) : Data(std::move(blob)) {}

    template <class T>
    requires std::integral<T> || std::is_enum_v<T> TSQLValue(T number) : Data(static_cast<int64_t>(number)) {}

    template <class T>
    TSQLValue(const std::optional<T>& value) : TSQLValue(value ? TSQLValue(*value) : TSQLValue()) {}

    const TData& Get() const { return Data; }

private:
    TData Data;
};

/// The values of a statement that is put together at run time.
using TSQLValues = std::vector<TSQLValue>;

/// A text as an SQL literal: O'Neil becomes 'O''Neil'. For scripts and definitions; statements bind their values.
std::string QuoteText(std::string_view text);

/// The name of a table, view or column, quoted so that it can only ever be read as a name.
std::string QuoteName(std::string_view name);

}  // namespace orvan::SQLite
