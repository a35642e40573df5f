/*
 * Reads the calendar clock and asks the C library for the local zone's offset at a given moment.
 * Standard time is not taken from the library but worked out by comparing that moment with later
 * ones in the other season.
 */
#include "platform/wall_clock.h"

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <string>

namespace orvan::platform {
namespace {

using std::chrono::days;
using std::chrono::microseconds;
using std::chrono::seconds;

struct TZoneRule {
    seconds Offset;
    bool Seasonal;
};

TZoneRule RuleAt(microseconds sinceEpoch) {
    // Rounds down also before 1970: -1 microsecond belongs to second -1, not 0.
    const std::time_t moment = std::chrono::floor<seconds>(sinceEpoch).count();
    std::tm local{};
    localtime_r(&moment, &local);
    return {seconds(local.tm_gmtoff), local.tm_isdst > 0};
}

/// The smaller offset of the two seasons. The zone's own flag does not tell: Ireland sets it in winter.
seconds StandardOffset(microseconds sinceEpoch, const TZoneRule& present) {
    // Half a year ahead most likely meets the other season; the other two probes catch a short
    // one. Ireland in July has 3600 and finds 0 in January, so 0 is standard.
    for (const days ahead : {days(182), days(91), days(273)}) {
        const TZoneRule other = RuleAt(sinceEpoch + ahead);
        if (other.Seasonal != present.Seasonal)
            return std::min(present.Offset, other.Offset);
    }
    return present.Offset;
}

}  // namespace

TWallClock ReadWallClock() {
    return WallClockAt(std::chrono::floor<microseconds>(std::chrono::system_clock::now().time_since_epoch()));
}

TWallClock WallClockAt(microseconds sinceEpoch) {
    const TZoneRule rule = RuleAt(sinceEpoch);
    return {sinceEpoch, rule.Offset, StandardOffset(sinceEpoch, rule)};
}

void SetTimeZone(std::string_view zone) {
    setenv("TZ", std::string(zone).c_str(), 1);
    // localtime_r need not notice a changed TZ by itself.
    tzset();
}

bool HasTimeZoneVariable() {
    return std::getenv("TZ") != nullptr;
}

}  // namespace orvan::platform
