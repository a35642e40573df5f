#pragma once

#include <compare>
#include <optional>
#include <string_view>

#include "base/text/xstring.h"

namespace orvan {

/// An amount of money and the number of decimals it is written with.
///
/// Arithmetic keeps the full value and the larger number of decimals of its operands. Only Format, Rounded, IsZero and
/// the comparisons round, all of them as printf does. Nothing here depends on the locale.
struct TAmount {
    double Value = 0;
    int Decimals = 0;

    constexpr TAmount() = default;
    constexpr explicit TAmount(double value, int decimals = 0) : Value(value), Decimals(decimals) {}

    /// Reads blanks, an optional sign, digits and one "," or "." with more digits, and ignores what follows. The digits
    /// after the separator give the number of decimals. A text that does not start like that is zero.
    explicit TAmount(std::string_view text);

    /// The amount that the whole text, blanks around it aside, gives in the form above; zero for a text of blanks.
    /// Nothing for any other text, and for one with more significant digits than the value holds exactly: such a text
    /// would be booked as another amount. Readers of what comes from outside use this, and refuse what it does not
    /// give.
    static std::optional<TAmount> Parse(std::string_view text);

    /// Reads digits whose last `decimals` stand behind an implied separator: "1250" with 2 is 12.50.
    static TAmount FromDigits(std::string_view digits, int decimals);

    /// The amount with exactly its number of decimals, behind "," or else ".". Zero never carries a sign.
    xstring Format(bool comma = false) const;

    /// The amount as it reads back from its own text.
    TAmount Rounded() const;

    bool IsZero() const;

    /// True when both amounts are below zero or neither is.
    bool SameSign(const TAmount& other) const;

    TAmount& operator+=(const TAmount& other);
    TAmount& operator-=(const TAmount& other);
    TAmount& operator*=(const TAmount& other);
    /// A divisor that IsZero leaves the amount unchanged.
    TAmount& operator/=(const TAmount& other);

    TAmount operator-() const { return TAmount(-Value, Decimals); }
    friend TAmount operator+(TAmount left, const TAmount& right) { return left += right; }
    friend TAmount operator-(TAmount left, const TAmount& right) { return left -= right; }
    friend TAmount operator*(TAmount left, const TAmount& right) { return left *= right; }
    friend TAmount operator/(TAmount left, const TAmount& right) { return left /= right; }

    /// Amounts compare by their difference, rounded to the larger number of decimals.
    bool operator==(const TAmount& other) const;
    std::partial_ordering operator<=>(const TAmount& other) const;
};

}  // namespace orvan
