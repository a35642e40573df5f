#pragma once

#include <charconv>
#include <concepts>
#include <iterator>
#include <string_view>
#include <type_traits>
#include <utility>

#include "base/text/xstring.h"

namespace orvan {

/// Composes a text from values. It knows no locale, no format flags and no error state.
class xstream {
public:
    xstream() = default;

    /// The capacity is only the starting size.
    explicit xstream(size_t capacity) { Buffer.reserve(capacity); }

    xstream& operator<<(std::string_view text) {
        Buffer.append(text);
        return *this;
    }

    template <std::same_as<char> T>
    xstream& operator<<(T ch) {
        Buffer.push_back(ch);
        return *this;
    }

    /// "1" or "0".
    template <std::same_as<bool> T>
    xstream& operator<<(T flag) {
        return *this << (flag ? '1' : '0');
    }

    /// In decimal; a floating-point number in the shortest form that reads back the same.
    template <typename T>
    requires Integer<T> || std::floating_point<T> xstream& operator<<(T number) {
        char digits[32];
        Buffer.append(digits, std::to_chars(digits, std::end(digits), number).ptr);
        return *this;
    }

    /// An enumerator is written as its number.
    template <typename T>
    requires std::is_enum_v<T> xstream& operator<<(T value) {
        return *this << +static_cast<std::underlying_type_t<T>>(value);
    }

    /// The text so far. Writing may go on afterwards.
    xstring str() const& { return Buffer; }
    xstring str() && { return std::move(Buffer); }

    /// Valid until the next write.
    operator std::string_view() const { return Buffer; }

    bool empty() const { return Buffer.empty(); }

private:
    xstring Buffer;
};

/// The values written one after the other: `Concat("room ", 101)`.
template <typename... TValues>
xstring Concat(const TValues&... values) {
    xstream stream;
    (stream << ... << values);
    return std::move(stream).str();
}

}  // namespace orvan
