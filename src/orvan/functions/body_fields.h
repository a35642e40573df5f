#pragma once

#include <cstdint>
#include <string_view>

#include "base/text/xstring.h"
#include "base/time/xtime.h"

namespace orvan {

/// The root element of every request and answer.
inline constexpr char BodyRoot[] = "Body";

/// The numbers in a body are unsigned. The records hold them as int, where 0 means "not given".
inline int ReadNumber(std::string_view text) {
    return static_cast<int>(ToNumber<uint32_t>(text));
}

inline xstring WriteNumber(int number) {
    return xstring(static_cast<uint32_t>(number));
}

/// By a format that begins with "YYYY". Invalid also without a year, where xtime would see a duration.
inline xtime ReadPointInTime(std::string_view text, std::string_view format) {
    constexpr size_t YearLength = 4;
    xtime time;
    if (ToNumber<int>(text.substr(0, YearLength)) != 0)
        time.ParseFormat(text, format);
    return time;
}

}  // namespace orvan
