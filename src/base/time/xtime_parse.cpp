#include <algorithm>

#include "base/text/xstream.h"
#include "base/time/calendar.h"
#include "base/time/xtime.h"
#include "platform/terminal.h"

namespace orvan {
namespace {

using namespace calendar;

/// Durations and times of day count from the start of this year.
constexpr int DurationYear = 1900;
constexpr int64_t DurationOrigin = SecondsUntil(DurationYear) * xtime::UnitsPerSecond;

constexpr int CenturyOfShortYears = 2000;

struct TCountFormat {
    std::string_view Format;
    int64_t Seconds;
};

constexpr size_t CountFormatLength = 2;
constexpr TCountFormat CountFormats[] = {{"ss", 1}, {"mm", SecondsPerMinute}, {"hh", SecondsPerHour}};

/// A text beside its picture, which has the same length.
class TPicturedText {
public:
    TPicturedText(std::string_view text, std::string_view picture) : Text(text), Picture(picture) {}

    /// 0 when there is none.
    int Year() const {
        if (const auto year = Number({"YYYY", "yyyy"}))
            return *year;
        const auto shortYear = Number({"YY", "yy"});
        return shortYear ? CenturyOfShortYears + *shortYear : 0;
    }

    /// What is no month counts as January.
    unsigned Month() const {
        const auto name = Field({"MMM", "mmm"});
        const int month = name ? MonthByName(*name) : Number({"MM"}).value_or(1);
        return month >= 1 && month <= std::ssize(MonthNames) ? month : 1;
    }

    int64_t SecondsIntoMonth() const {
        return (Number({"DD", "dd"}).value_or(1) - 1) * SecondsPerDay + Hour() * SecondsPerHour +
               Number({"mm"}).value_or(0) * SecondsPerMinute + Number({"SS", "ss"}).value_or(0);
    }

private:
    using TTokens = std::initializer_list<std::string_view>;

    static int MonthByName(std::string_view abbreviation) {
        const auto found = std::ranges::find_if(MonthNames, [&](std::string_view name) {
            return EqualsIgnoreCase(name.substr(0, MonthAbbreviationLength), abbreviation);
        });
        return found == MonthNames.end() ? 0 : static_cast<int>(found - MonthNames.begin()) + 1;
    }

    int Hour() const {
        constexpr int Noon = 12;
        const int hour = Number({"HH", "hh"}).value_or(0);
        const auto halfDay = Field({"P", "p"});
        if (!halfDay || hour > Noon)
            return hour;
        if (hour == Noon)
            return EqualsIgnoreCase(*halfDay, "a") ? 0 : Noon;
        return EqualsIgnoreCase(*halfDay, "p") ? hour + Noon : hour;
    }

    /// The characters under the first of the tokens that the picture holds.
    std::optional<std::string_view> Field(TTokens tokens) const {
        for (const std::string_view token : tokens) {
            if (const size_t pos = Picture.find(token); pos != Picture.npos)
                return Text.substr(pos, token.size());
        }
        return std::nullopt;
    }

    std::optional<int> Number(TTokens tokens) const {
        const auto field = Field(tokens);
        return field ? std::optional(StringToNumber<int>(*field)) : std::nullopt;
    }

    std::string_view Text;
    std::string_view Picture;
};

}  // namespace

xtime::xtime(std::string_view text, std::string_view format) {
    if (ParseFormat(text, format) || text.empty() || format.empty())
        return;
    const char* reason = text.size() == format.size() ? "' not supported" : "' mismatch";
    platform::PrintErrorLine(Concat("xtime format: '", text, "' to '", format, reason));
}

bool xtime::ParseFormat(std::string_view text, std::string_view format) {
    *this = xtime();
    if (text.empty())
        return false;

    if (format.size() == CountFormatLength) {
        const auto* count = std::ranges::find(CountFormats, format, &TCountFormat::Format);
        if (count == std::end(CountFormats))
            return false;
        *this = FromSeconds(SecondsUntil(DurationYear) + StringToNumber<int32_t>(text) * count->Seconds);
        Origin = DurationOrigin;
    } else if (format.size() == text.size()) {
        const TPicturedText fields(text, format);
        const int year = fields.Year();
        *this = FromSeconds(SecondsUntil(year == 0 ? DurationYear : year, fields.Month()) + fields.SecondsIntoMonth());
        Origin = year == 0 ? DurationOrigin : 0;
    }
    return IsValid();
}

bool xtime::ParseWhole(std::string_view text, std::string_view format) {
    static constexpr std::pair<std::string_view, std::string_view> Fields[] = {
        {"YYYY", "%Y"}, {"MM", "%m"}, {"DD", "%d"}, {"hh", "%H"},
        {"HH", "%H"},   {"mm", "%M"}, {"ss", "%S"}, {"SS", "%S"},
    };
    std::string written;
    for (size_t pos = 0; pos < format.size();) {
        const auto* field =
            std::ranges::find_if(Fields, [&](const auto& each) { return format.substr(pos).starts_with(each.first); });
        if (field == std::end(Fields) && format[pos] == '%') {
            *this = xtime();
            return false;
        }
        if (field == std::end(Fields)) {
            written += format[pos++];
        } else {
            written += field->second;
            pos += field->first.size();
        }
    }
    if (ParseFormat(text, format) && Format(written) == text)
        return true;
    *this = xtime();
    return false;
}

std::optional<xtime> ReadWholeTime(std::string_view text, std::string_view format, TTimeText rules) {
    if (text.empty() && rules.EmptyIsNone)
        return xtime();
    if (rules.LeadingPart && text.size() < format.size())
        format = format.substr(0, text.size());
    xtime time;
    if (text.empty() || !time.ParseWhole(text, format) || time.GetFields().value_or(TTimeFields()).Year == 0)
        return std::nullopt;
    return time;
}

bool xtime::TryParse(std::string_view text, std::string_view format) {
    return ParseFormat(text.substr(0, format.size()), format.substr(0, text.size()));
}

void xtime::Parse(std::string_view text, std::string_view format) {
    if (!ParseFormat(text, format) && !text.empty() && !format.empty())
        platform::PrintErrorLine(Concat(text, " xtime format: ", format, " not yet supported"));
}

}  // namespace orvan
