#include <algorithm>

#include "base/time/calendar.h"
#include "base/time/xtime.h"

namespace orvan {
namespace {

using namespace calendar;

constexpr std::array<std::string_view, 7> WeekdayNames = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};

std::string Padded(int64_t number, size_t width) {
    std::string digits = std::to_string(number);
    digits.insert(0, width - std::min(width, digits.size()), '0');
    return digits;
}

/// Empty for an index outside the table.
template <size_t Count>
std::string Name(const std::array<std::string_view, Count>& names, size_t index) {
    return index < Count ? std::string(names[index]) : std::string();
}

std::string OffsetText() {
    const std::chrono::hh_mm_ss offset(PresentOffset());
    return (offset.is_negative() ? "-" : "+") + Padded(offset.hours().count(), 2) + ":" +
           Padded(offset.minutes().count(), 2);
}

/// A letter that names no field stands for itself.
std::string FieldText(char letter, const TTimeFields& fields) {
    // clang-format off
    switch (letter) {
    case 'Y': return Padded(fields.Year, 4);
    case 'y': return Padded(fields.Year % 100, 2);
    case 'm': return Padded(fields.Month, 2);
    case 'B': return Name(MonthNames, fields.Month - 1);
    case 'b': return Name(MonthNames, fields.Month - 1).substr(0, MonthAbbreviationLength);
    case 'W': return Padded(fields.Week, 2);
    case 'd': return Padded(fields.Day, 2);
    case 'j': return Padded(fields.DayOfYear, 1);
    case 'w': return Padded(fields.Weekday, 1);
    case 'a': return Name(WeekdayNames, fields.Weekday);
    case 'H': return Padded(fields.Hour, 2);
    case 'I': return Padded(fields.Hour > 12 ? fields.Hour - 12 : fields.Hour, 2);
    case 'M': return Padded(fields.Minute, 2);
    case 'S': return Padded(fields.Second, 2);
    case 's': return Padded(fields.Nanosecond / 1'000'000, 3);
    case 'u': return Padded(fields.Nanosecond / 1000 % 1000, 3);
    case 'z': return OffsetText();
    default: return std::string(1, letter);
    }
    // clang-format on
}

}  // namespace

xstring xtime::Format(std::string_view format) const {
    const auto fields = GetFields();
    return fields ? FormatFields(format, *fields) : xstring();
}

xstring xtime::FormatFields(std::string_view format, const TTimeFields& fields) {
    xstring text;
    bool afterPercent = false;
    for (const char ch : format) {
        if (ch != '%' && afterPercent)
            text += FieldText(ch, fields);
        else if (ch != '%')
            text += ch;
        afterPercent = ch == '%';
    }
    return text;
}

}  // namespace orvan
