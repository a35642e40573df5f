// Linked into the system tests' copy of the program, and into nothing that ships.

#include <cstdlib>

#include "platform/hold.h"

namespace {

[[maybe_unused]] const bool Applied = [] {
    if (const char* name = std::getenv("ORVAN_HOLD_AT"))
        orvan::platform::SetHoldPoint(name);
    return true;
}();

}  // namespace
