#pragma once

#include <compare>

namespace orvan {

/// Names an automate: its number in the factory, and its class among those of that number. (0, 0) is none.
struct TAutomateId {
    auto operator<=>(const TAutomateId&) const = default;

    int Number = 0;
    int Class = 0;
};

}  // namespace orvan
