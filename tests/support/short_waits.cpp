// Linked into the system tests' copy of the program, and into nothing that ships.

#include <cstdlib>

#include "platform/clock.h"

namespace {

[[maybe_unused]] const bool Applied = [] {
    if (const char* divisor = std::getenv("ORVAN_WAIT_DIVISOR"))
        orvan::platform::SetLongWaitDivisor(std::atoi(divisor));
    return true;
}();

}  // namespace
