#pragma once

#include <concepts>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>

namespace orvan {

/// The integer types that are written as digits.
template <typename T>
concept Integer = std::integral<T> && !std::same_as<T, bool> && !std::same_as<T, char>;

namespace detail {

/// A decimal number as it stands at the start of a text.
struct TDecimal {
    uint64_t Magnitude = 0;  ///< modulo 2^64
    bool Negative = false;
    bool HasDigits = false;
    bool Overflowed = false;
    size_t End = 0;  ///< where reading stopped

    template <std::integral T>
    T Wrapped() const {
        return static_cast<T>(Negative ? 0 - Magnitude : Magnitude);
    }
};

inline constexpr std::string_view NumberBlanks = " \b\t\n\v\r";
inline constexpr std::string_view StreamBlanks = " \t\n\v\f\r";

TDecimal ReadDecimal(std::string_view text, std::string_view blanks);

}  // namespace detail

/// The decimal number at the start of the text, after blanks and one sign; `fallback` when no digit follows.
/// A number beyond the range of T wraps around. As a bool, every number but zero is true, and "true" is no number.
template <std::integral T>
T ToNumber(std::string_view text, T fallback = {}) {
    const auto number = detail::ReadDecimal(text, detail::NumberBlanks);
    return number.HasDigits ? number.Wrapped<T>() : fallback;
}

/// Reads as a standard stream does: like `ToNumber`, but a number beyond the range of T gives the nearest limit.
template <Integer T>
T StringToNumber(std::string_view text) {
    using TLimits = std::numeric_limits<T>;
    const auto number = detail::ReadDecimal(text, detail::StreamBlanks);
    const bool belowZero = number.Negative && TLimits::is_signed;
    const uint64_t largest = static_cast<uint64_t>(TLimits::max()) + (belowZero ? 1 : 0);
    if (number.Overflowed || number.Magnitude > largest)
        return belowZero ? TLimits::min() : TLimits::max();
    return number.Wrapped<T>();
}

/// The same; a null pointer gives 0.
template <Integer T>
T StringToNumber(const char* text) {
    return text ? StringToNumber<T>(std::string_view(text)) : T{};
}

/// The whole text, blanks around it aside, as a decimal number that T holds: one sign that T can have, digits, and
/// nothing after them. A text of blanks alone is `blank`. Nothing for every other text: one with a rest, a sign where
/// none belongs, or a value beyond T. Readers of what comes from outside use this, and refuse what it does not give.
template <Integer T>
std::optional<T> ReadWholeNumber(std::string_view text, std::optional<T> blank = T{}) {
    using TLimits = std::numeric_limits<T>;
    const auto number = detail::ReadDecimal(text, detail::NumberBlanks);
    if (!number.HasDigits) {
        const bool onlyBlanks = text.find_first_not_of(detail::NumberBlanks) == std::string_view::npos;
        return onlyBlanks ? blank : std::nullopt;
    }
    if (text.find_first_not_of(detail::NumberBlanks, number.End) != std::string_view::npos || number.Overflowed)
        return std::nullopt;
    const bool belowZero = number.Negative && number.Magnitude != 0;
    if (belowZero && !TLimits::is_signed)
        return std::nullopt;
    const uint64_t largest = static_cast<uint64_t>(TLimits::max()) + (belowZero ? 1 : 0);
    if (number.Magnitude > largest)
        return std::nullopt;
    return number.Wrapped<T>();
}

/// True when no digit stands where a number would begin: the text is no number at all, rather than a wrong one.
inline bool HoldsNoNumber(std::string_view text) {
    return !detail::ReadDecimal(text, detail::NumberBlanks).HasDigits;
}

/// True when the number at the start of the text is not 0, however many digits follow: a flag that is too big for any
/// type must not wrap round to "no". A text that begins with no number is false.
inline bool HoldsNonZero(std::string_view text) {
    const auto number = detail::ReadDecimal(text, detail::NumberBlanks);
    return number.Magnitude != 0 || number.Overflowed;
}

/// For a field where a text that is no number at all means "not given": 0 for such a text, and otherwise as
/// ReadWholeNumber. So only a wrong number, one with a rest or beyond T, gives nothing.
template <Integer T>
std::optional<T> ReadNumberIfAny(std::string_view text) {
    return HoldsNoNumber(text) ? T{} : ReadWholeNumber<T>(text);
}

/// For a field that may be left out, such as an element of the PMS: the empty text is `absent`, and every other text
/// must read whole as ReadWholeNumber reads it. So "abc", "true" or a blank is refused, never taken for "not given".
template <Integer T>
std::optional<T> ReadNumberIfGiven(std::string_view text, T absent = {}) {
    return text.empty() ? std::optional<T>(absent) : ReadWholeNumber<T>(text, std::nullopt);
}

/// A number of 32 bits, signed or not, as the int of the same bits, which is how the program holds the numbers that
/// are written unsigned. 0 for a text that is no number at all; nothing for one with a rest or beyond 32 bits.
inline std::optional<int32_t> ReadInt32(std::string_view text) {
    const auto number = ReadNumberIfAny<int64_t>(text);
    if (!number || *number < std::numeric_limits<int32_t>::min() || *number > std::numeric_limits<uint32_t>::max())
        return std::nullopt;
    return static_cast<int32_t>(static_cast<uint32_t>(*number));
}

/// Appends what the printf format makes of the arguments, whatever its length.
[[gnu::format(printf, 2, 3)]] void AppendFormat(std::string& target, const char* format, ...);

/// Two upper-case hexadecimal digits for each byte.
std::string BytesToHex(std::string_view bytes);

}  // namespace orvan
