#include "base/text/numbers.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>

#include "base/text/xstring.h"

namespace orvan {
namespace {

constexpr std::string_view HexDigits = "0123456789ABCDEF";
constexpr unsigned NoDigit = 16;

unsigned DigitValue(char ch) {
    if (ch >= '0' && ch <= '9')
        return ch - '0';
    if (ch >= 'A' && ch <= 'F')
        return ch - 'A' + 10;
    if (ch >= 'a' && ch <= 'f')
        return ch - 'a' + 10;
    return NoDigit;
}

}  // namespace

detail::TDecimal detail::ReadDecimal(std::string_view text, std::string_view blanks) {
    TDecimal number;
    size_t pos = std::min(text.find_first_not_of(blanks), text.size());
    if (pos < text.size() && (text[pos] == '+' || text[pos] == '-'))
        number.Negative = text[pos++] == '-';
    for (; pos < text.size() && DigitValue(text[pos]) < 10; ++pos) {
        const unsigned digit = DigitValue(text[pos]);
        number.Overflowed |= number.Magnitude > (std::numeric_limits<uint64_t>::max() - digit) / 10;
        number.Magnitude = number.Magnitude * 10 + digit;
        number.HasDigits = true;
    }
    number.End = pos;
    return number;
}

void AppendFormat(std::string& target, const char* format, ...) {
    va_list arguments;
    va_start(arguments, format);
    const int length = std::vsnprintf(nullptr, 0, format, arguments);
    va_end(arguments);
    if (length <= 0)
        return;

    // Not straight into the target: an argument may point there.
    std::string text(length, '\0');
    va_start(arguments, format);
    std::vsnprintf(text.data(), text.size() + 1, format, arguments);
    va_end(arguments);
    target += text;
}

std::string BytesToHex(std::string_view bytes) {
    std::string text;
    text.reserve(2 * bytes.size());
    for (const unsigned char byte : bytes) {
        text += HexDigits[byte / 16];
        text += HexDigits[byte % 16];
    }
    return text;
}

uint32_t xstring::ParseInteger(std::string_view text, unsigned base) {
    if (base == 0) {
        const bool hexadecimal = text.starts_with('x') || text.starts_with('X');
        base = hexadecimal ? 16 : 10;
        text.remove_prefix(hexadecimal ? 1 : 0);
    }
    uint32_t value = 0;
    for (const char ch : text) {
        const unsigned digit = DigitValue(ch);
        if (digit >= base)
            break;
        value = value * base + digit;
    }
    return value;
}

xstring& xstring::HexToDecimal() {
    if (Trim().ToLower().Contains("x"))
        *this = xstring(static_cast<int32_t>(ParseInteger(After("x"), 16)));
    return *this;
}

xstring xstring::ToHexText(int width) const {
    xstring text;
    AppendFormat(text, "0x%0*llX", std::max(width, 0), ToNumber<unsigned long long>());
    return text;
}

xstring xstring::FormatFloat(const char* format, float value) {
    xstring text;
    AppendFormat(text, format, static_cast<double>(value));
    return text;
}

}  // namespace orvan
