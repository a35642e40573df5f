#pragma once

#include <chrono>

namespace orvan {

using namespace std::chrono_literals;

namespace platform {

/// The clock of all timeouts. It does not jump when the time of day is set.
using TClock = std::chrono::steady_clock;
using TTimeout = std::chrono::milliseconds;

/// A timeout that never expires. Every negative timeout means the same.
inline constexpr TTimeout Infinite{-1};

/// The time from now until `deadline`, rounded up; zero once it has passed.
TTimeout TimeUntil(TClock::time_point deadline);

void Sleep(TTimeout duration);

/// The length of a retry, poll or protocol delay. The shipped program returns it unchanged; a test build divides
/// delays of a second and more. Not for limits on how long another thread may take: those must hold under load.
TTimeout LongWait(TTimeout duration);

/// For test builds only; the shipped program never calls it.
void SetLongWaitDivisor(int divisor);

}  // namespace platform
}  // namespace orvan
