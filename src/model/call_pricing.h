#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "base/text/xstring.h"
#include "model/amount.h"

namespace orvan {

/// The price of each unit of a call up to a bound.
struct TChargeStep {
    uint32_t Bound = 0;  ///< In units; 0 means all that are left.
    TAmount Charge;
};

/// The tariff of one telephone call.
struct TCallPricing {
    xstring DistanceZone;
    xstring TimeZone;
    bool BaseOnly = false;  ///< The base charge is the whole price.
    int TimeUnits = 0;      ///< The seconds of one unit.
    TAmount BaseCharge;
    std::vector<TChargeStep> Steps;  ///< In the order of their rules; empty with BaseOnly.
    /// The first charge of the tariff, as it is written, that does not read whole as an amount: read as far as it
    /// goes it would book another price, so the tariff prices no call while it has one.
    std::optional<xstring> UnreadableCharge;
};

}  // namespace orvan
