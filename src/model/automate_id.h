#pragma once

#include <compare>
#include <string>

namespace orvan {

/// Names an automate: its number in the factory, and its class among those of that number. (0, 0) is none.
struct TAutomateId {
    auto operator<=>(const TAutomateId&) const = default;

    int Number = 0;
    int Class = 0;
};

/// As the log writes it: "33.2".
inline std::string ToText(TAutomateId id) {
    return std::to_string(id.Number) + '.' + std::to_string(id.Class);
}

}  // namespace orvan
