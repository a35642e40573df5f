#include "model/amount.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <string>

namespace orvan {
namespace {

/// Room for a sign, the digits of the largest double and a separator.
constexpr size_t MaxWholeLength = std::numeric_limits<double>::max_exponent10 + 3;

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

/// The digits that a double gives back unchanged, whatever they are.
constexpr size_t ExactDigits = std::numeric_limits<double>::digits10;

constexpr std::string_view Blanks = " \t\r\n";
constexpr std::string_view Digits = "0123456789";

bool HasOnlyZeros(std::string_view number) {
    return number.find_first_not_of("-0.") == std::string_view::npos;
}

}  // namespace

TAmount::TAmount(std::string_view text) {
    TakeAllOf(text, Blanks);
    const bool negative = text.starts_with('-');
    TakeOneOf(text, "+-");
    const std::string_view whole = TakeAllOf(text, Digits);
    const std::string_view fraction = TakeOneOf(text, ",.") ? TakeAllOf(text, Digits) : std::string_view();

    const std::string number = std::string(whole) + '.' + std::string(fraction);
    if (std::from_chars(number.data(), number.data() + number.size(), Value).ec != std::errc())
        return;
    Value = negative ? -Value : Value;
    Decimals = static_cast<int>(fraction.size());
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
    const std::string digits = std::string(whole) + std::string(fraction);
    const size_t first = std::min(digits.find_first_not_of('0'), digits.size());
    if (digits.size() - first > ExactDigits)
        return std::nullopt;
    return TAmount(text);
}

TAmount TAmount::FromDigits(std::string_view digits, int decimals) {
    return TAmount(TAmount(digits).Value / std::pow(10.0, decimals), decimals);
}

xstring TAmount::Format(bool comma) const {
    const int decimals = std::max(Decimals, 0);
    std::string text(MaxWholeLength + static_cast<size_t>(decimals), '\0');
    const auto written =
        std::to_chars(text.data(), text.data() + text.size(), Value, std::chars_format::fixed, decimals);

    std::string number(text.data(), written.ptr);
    if (number.starts_with('-') && HasOnlyZeros(number))
        number.erase(0, 1);
    if (comma)
        std::ranges::replace(number, '.', ',');
    return number;
}

TAmount TAmount::Rounded() const {
    return TAmount(Format());
}

bool TAmount::IsZero() const {
    return HasOnlyZeros(Format());
}

bool TAmount::SameSign(const TAmount& other) const {
    return (*this < TAmount()) == (other < TAmount());
}

TAmount& TAmount::operator+=(const TAmount& other) {
    return *this = TAmount(Value + other.Value, std::max(Decimals, other.Decimals));
}

TAmount& TAmount::operator-=(const TAmount& other) {
    return *this += -other;
}

TAmount& TAmount::operator*=(const TAmount& other) {
    return *this = TAmount(Value * other.Value, std::max(Decimals, other.Decimals));
}

TAmount& TAmount::operator/=(const TAmount& other) {
    // Not `Value == 0`: amounts that cancel out leave a rest of 1e-17, and dividing by that would post millions.
    if (other.IsZero())
        return *this;
    return *this = TAmount(Value / other.Value, std::max(Decimals, other.Decimals));
}

bool TAmount::operator==(const TAmount& other) const {
    return (*this - other).IsZero();
}

std::partial_ordering TAmount::operator<=>(const TAmount& other) const {
    return *this == other ? std::partial_ordering::equivalent : Value <=> other.Value;
}

}  // namespace orvan
