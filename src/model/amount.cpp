#include "model/amount.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <string>

namespace orvan {
namespace {

__extension__ using TUnits = __int128;

/// Room for a sign, the digits of the largest double and a separator.
constexpr size_t MaxWholeLength = std::numeric_limits<double>::max_exponent10 + 3;

/// The digits that a double gives back unchanged, whatever they are.
constexpr size_t ExactDigits = std::numeric_limits<double>::digits10;

/// An exact amount holds at most this many digits, and at most MaxScale of them behind the separator; anything larger
/// is held as a double.
constexpr int MaxDigits = 38;
constexpr int MaxScale = 36;

constexpr TUnits PowerOfTen(int exponent) {
    TUnits power = 1;
    for (int i = 0; i < exponent; ++i)
        power *= 10;
    return power;
}

constexpr TUnits MaxUnits = PowerOfTen(MaxDigits) - 1;

constexpr std::string_view Blanks = " \t\r\n";
constexpr std::string_view Digits = "0123456789";

bool TakeOneOf(std::string_view& text, std::string_view characters) {
    const bool found = !text.empty() && characters.find(text.front()) != std::string_view::npos;
    text.remove_prefix(found ? 1 : 0);
    return found;
}

std::string_view TakeAllOf(std::string_view& text, std::string_view characters) {
    const std::string_view taken = text.substr(0, text.find_first_not_of(characters));
    text.remove_prefix(taken.size());
    return taken;
}

bool HasOnlyZeros(std::string_view number) {
    return number.find_first_not_of("-0.") == std::string_view::npos;
}

bool Fits(TUnits units) {
    return units <= MaxUnits && units >= -MaxUnits;
}

size_t SignificantDigits(std::string_view digits) {
    return digits.size() - std::min(digits.find_first_not_of('0'), digits.size());
}

/// The decimal text of the units with `decimals` of their digits behind a ".", without a sign.
std::string UnitsText(TUnits units, int decimals) {
    std::string digits;
    for (TUnits rest = units < 0 ? -units : units; rest != 0; rest /= 10)
        digits.insert(digits.begin(), static_cast<char>('0' + static_cast<int>(rest % 10)));
    const size_t width = static_cast<size_t>(decimals) + 1;
    digits.insert(0, width > digits.size() ? width - digits.size() : 0, '0');
    if (decimals > 0)
        digits.insert(digits.size() - static_cast<size_t>(decimals), 1, '.');
    return digits;
}

}  // namespace

TAmount::TAmount(std::string_view text) {
    TakeAllOf(text, Blanks);
    const bool negative = text.starts_with('-');
    TakeOneOf(text, "+-");
    const std::string_view whole = TakeAllOf(text, Digits);
    const std::string_view fraction = TakeOneOf(text, ",.") ? TakeAllOf(text, Digits) : std::string_view();
    if (whole.empty() && fraction.empty())
        return;

    const std::string digits = std::string(whole) + std::string(fraction);
    if (SignificantDigits(digits) <= MaxDigits && fraction.size() <= MaxScale) {
        TUnits units = 0;
        for (const char digit : digits)
            units = units * 10 + (digit - '0');
        *this =
            FromUnits(negative ? -units : units, static_cast<int>(fraction.size()), static_cast<int>(fraction.size()));
        return;
    }
    const std::string number = std::string(whole) + '.' + std::string(fraction);
    double value = 0;
    if (std::from_chars(number.data(), number.data() + number.size(), value).ec != std::errc())
        return;
    *this = TAmount(negative ? -value : value, static_cast<int>(fraction.size()));
}

std::optional<TAmount> TAmount::Parse(std::string_view text) {
    TakeAllOf(text, Blanks);
    std::string_view number = text.substr(0, text.find_last_not_of(Blanks) + 1);
    if (number.empty())
        return TAmount();
    TakeOneOf(number, "+-");
    const std::string_view whole = TakeAllOf(number, Digits);
    const std::string_view fraction = TakeOneOf(number, ",.") ? TakeAllOf(number, Digits) : std::string_view();
    if (!number.empty() || (whole.empty() && fraction.empty()))
        return std::nullopt;
    // From the first digit that is not zero to the last one written, which Format gives back.
    if (SignificantDigits(std::string(whole) + std::string(fraction)) > ExactDigits)
        return std::nullopt;
    return TAmount(text);
}

TAmount TAmount::FromDigits(std::string_view digits, int decimals) {
    const TAmount amount(digits);
    if (amount.Exact && decimals >= 0 && amount.Scale + decimals <= MaxScale)
        return FromUnits(amount.Units, amount.Scale + decimals, decimals);
    return TAmount(amount.ToDouble() / std::pow(10.0, decimals), decimals);
}

TAmount TAmount::FromUnits(TUnits units, int scale, int decimals) {
    TAmount amount;
    amount.Units = units;
    amount.Scale = scale;
    amount.Decimals = decimals;
    return amount;
}

TAmount::TUnits TAmount::RoundedUnits(int decimals) const {
    const int drop = Scale - decimals;
    if (drop <= 0)
        return Units;
    if (drop > MaxDigits)
        return 0;
    const TUnits divisor = PowerOfTen(drop);
    const TUnits toward = Units / divisor;
    const TUnits rest = Units % divisor < 0 ? -(Units % divisor) : Units % divisor;
    if (rest == 0)
        return toward;
    const TUnits away = toward + (Units < 0 ? -1 : 1);

    // printf's digits of the nearest double, which are one of the two unless the double holds fewer digits.
    std::string text(MaxWholeLength + static_cast<size_t>(decimals), '\0');
    const auto written =
        std::to_chars(text.data(), text.data() + text.size(), ToDouble(), std::chars_format::fixed, decimals);
    TUnits printed = 0;
    bool fits = true;
    for (const char* digit = text.data(); digit != written.ptr && fits; ++digit) {
        if (*digit >= '0' && *digit <= '9')
            fits = !__builtin_mul_overflow(printed, 10, &printed) &&
                   !__builtin_add_overflow(printed, *digit - '0', &printed);
    }
    const TUnits signedPrinted = Units < 0 ? -printed : printed;
    if (fits && (signedPrinted == toward || signedPrinted == away))
        return signedPrinted;
    return rest > divisor - rest || (rest == divisor - rest && toward % 2 != 0) ? away : toward;
}

std::optional<TAmount::TUnits> TAmount::UnitsAt(int scale) const {
    TUnits units = 0;
    if (scale < Scale || scale - Scale > MaxDigits ||
        __builtin_mul_overflow(Units, PowerOfTen(scale - Scale), &units) || !Fits(units))
        return std::nullopt;
    return units;
}

xstring TAmount::Format(bool comma) const {
    const int decimals = std::max(Decimals, 0);
    std::string number;
    if (Exact) {
        const TUnits units = RoundedUnits(decimals);
        const int written = std::min(Scale, decimals);
        number = UnitsText(units, written);
        if (decimals > written)
            number.append(written == 0 ? "." : "").append(static_cast<size_t>(decimals - written), '0');
        if (units < 0)
            number.insert(0, 1, '-');
    } else {
        std::string text(MaxWholeLength + static_cast<size_t>(decimals), '\0');
        const auto written =
            std::to_chars(text.data(), text.data() + text.size(), Approximate, std::chars_format::fixed, decimals);
        number.assign(text.data(), written.ptr);
        if (number.starts_with('-') && HasOnlyZeros(number))
            number.erase(0, 1);
    }
    if (comma)
        std::ranges::replace(number, '.', ',');
    return number;
}

TAmount TAmount::Rounded() const {
    return TAmount(Format());
}

TAmount TAmount::WithDecimals(int decimals) const {
    TAmount amount = *this;
    amount.Decimals = decimals;
    return amount;
}

double TAmount::ToDouble() const {
    if (!Exact)
        return Approximate;
    const std::string text = (Units < 0 ? "-" : "") + UnitsText(Units, Scale);
    double value = 0;
    std::from_chars(text.data(), text.data() + text.size(), value);
    return value;
}

bool TAmount::IsZero() const {
    return Exact ? RoundedUnits(std::max(Decimals, 0)) == 0 : HasOnlyZeros(Format());
}

bool TAmount::SameSign(const TAmount& other) const {
    return (*this < TAmount()) == (other < TAmount());
}

TAmount& TAmount::operator+=(const TAmount& other) {
    const int decimals = std::max(Decimals, other.Decimals);
    if (Exact && other.Exact) {
        const int scale = std::max(Scale, other.Scale);
        const auto left = UnitsAt(scale);
        const auto right = other.UnitsAt(scale);
        TUnits sum = 0;
        if (left && right && !__builtin_add_overflow(*left, *right, &sum) && Fits(sum))
            return *this = FromUnits(sum, scale, decimals);
    }
    return *this = TAmount(ToDouble() + other.ToDouble(), decimals);
}

TAmount& TAmount::operator-=(const TAmount& other) {
    return *this += -other;
}

TAmount& TAmount::operator*=(const TAmount& other) {
    const int decimals = std::max(Decimals, other.Decimals);
    if (Exact && other.Exact) {
        TUnits product = 0;
        if (Scale + other.Scale <= MaxScale && !__builtin_mul_overflow(Units, other.Units, &product) && Fits(product))
            return *this = FromUnits(product, Scale + other.Scale, decimals);
    }
    return *this = TAmount(ToDouble() * other.ToDouble(), decimals);
}

TAmount& TAmount::operator/=(const TAmount& other) {
    // Not a test for a value of exactly 0: doubles that cancel out leave a rest of 1e-17, and dividing by that would
    // post millions.
    if (other.IsZero())
        return *this;
    return *this = TAmount(ToDouble() / other.ToDouble(), std::max(Decimals, other.Decimals));
}

TAmount TAmount::operator-() const {
    TAmount negated = *this;
    negated.Units = -Units;
    negated.Approximate = -Approximate;
    return negated;
}

bool TAmount::operator==(const TAmount& other) const {
    return (*this - other).IsZero();
}

std::partial_ordering TAmount::operator<=>(const TAmount& other) const {
    if (*this == other)
        return std::partial_ordering::equivalent;
    const TAmount difference = *this - other;
    return difference.Exact ? difference.Units <=> TUnits(0) : difference.Approximate <=> 0.0;
}

}  // namespace orvan
