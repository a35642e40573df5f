#pragma once

#include <compare>
#include <concepts>
#include <optional>
#include <string_view>

#include "base/text/xstring.h"

namespace orvan {

/// An amount of money and the number of decimals it is written with.
///
/// An amount read from text, or made from a whole number, holds its exact decimal value, and sums, differences and
/// products of such amounts stay exact: twelve amounts of fifteen digits add up to the very cent. A quotient, an amount
/// made from a double, and what is computed from either, hold a double instead; Rounded makes an exact amount of them
/// again. Arithmetic keeps the larger number of decimals of its operands. Only Format, Rounded, IsZero and the
/// comparisons round, and always as printf rounds the nearest double to that many decimals, which is how peers and the
/// amounts booked before read them: 2,665 is 2,67 and 2,675 is 2,67 too. An exact value that loses no decimals keeps
/// all its digits, and one beyond the digits of a double rounds half to even. Nothing here depends on the locale.
struct TAmount {
    int Decimals = 0;

    constexpr TAmount() = default;
    /// An exact whole number.
    template <std::integral T>
    constexpr explicit TAmount(T value, int decimals = 0) : Decimals(decimals), Units(value) {}
    /// A double, kept as it is.
    constexpr explicit TAmount(double value, int decimals = 0) : Decimals(decimals), Approximate(value), Exact(false) {}

    /// Reads blanks, an optional sign, digits and one "," or "." with more digits, and ignores what follows. The digits
    /// after the separator give the number of decimals. A text that does not start like that is zero.
    explicit TAmount(std::string_view text);

    /// The amount that the whole text, blanks around it aside, gives in the form above; zero for a text of blanks.
    /// Nothing for any other text, and for one with more significant digits than a double holds exactly: such a text
    /// would be booked as another amount by a peer that reads it so. Readers of what comes from outside use this, and
    /// refuse what it does not give.
    static std::optional<TAmount> Parse(std::string_view text);

    /// Reads digits whose last `decimals` stand behind an implied separator: "1250" with 2 is 12.50.
    static TAmount FromDigits(std::string_view digits, int decimals);

    /// The amount with exactly its number of decimals, behind "," or else ".". Zero never carries a sign.
    xstring Format(bool comma = false) const;

    /// The amount as it reads back from its own text: always exact.
    TAmount Rounded() const;

    /// The same value, to be written with `decimals` decimals.
    TAmount WithDecimals(int decimals) const;

    /// The nearest double.
    double ToDouble() const;

    /// False for an amount that holds a double rather than its exact value.
    bool IsExact() const { return Exact; }

    bool IsZero() const;

    /// True when both amounts are below zero or neither is.
    bool SameSign(const TAmount& other) const;

    TAmount& operator+=(const TAmount& other);
    TAmount& operator-=(const TAmount& other);
    TAmount& operator*=(const TAmount& other);
    /// A divisor that IsZero leaves the amount unchanged.
    TAmount& operator/=(const TAmount& other);

    TAmount operator-() const;
    friend TAmount operator+(TAmount left, const TAmount& right) { return left += right; }
    friend TAmount operator-(TAmount left, const TAmount& right) { return left -= right; }
    friend TAmount operator*(TAmount left, const TAmount& right) { return left *= right; }
    friend TAmount operator/(TAmount left, const TAmount& right) { return left /= right; }

    /// Amounts compare by their difference, rounded to the larger number of decimals.
    bool operator==(const TAmount& other) const;
    std::partial_ordering operator<=>(const TAmount& other) const;

private:
    __extension__ using TUnits = __int128;

    /// The exact value is Units / 10^Scale. An operation whose result would not stay within MaxUnits, or would need
    /// more than MaxScale decimals, gives a double instead.
    static TAmount FromUnits(TUnits units, int scale, int decimals);
    /// The exact value in units of `decimals` decimals, rounded as above.
    TUnits RoundedUnits(int decimals) const;
    std::optional<TUnits> UnitsAt(int scale) const;

    TUnits Units = 0;        // when Exact
    int Scale = 0;           // when Exact
    double Approximate = 0;  // when not Exact
    bool Exact = true;
};

}  // namespace orvan
