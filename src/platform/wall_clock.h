#pragma once

#include <chrono>
#include <string_view>

namespace orvan::platform {

/// One reading of the calendar clock, with the zone's rules at that moment.
struct TWallClock {
    std::chrono::microseconds SinceEpoch{};  ///< since 1970-01-01 UTC
    std::chrono::seconds Offset{};           ///< local time less UTC
    std::chrono::seconds StandardOffset{};   ///< the same without daylight saving

    bool IsDaylightSaving() const { return Offset != StandardOffset; }
};

TWallClock ReadWallClock();

/// What the clock reads at another moment.
TWallClock WallClockAt(std::chrono::microseconds sinceEpoch);

/// Sets the TZ variable and applies it. Only while no other thread runs.
void SetTimeZone(std::string_view zone);

/// Whether the environment holds a TZ variable.
bool HasTimeZoneVariable();

}  // namespace orvan::platform
