#pragma once

#include <span>
#include <vector>

#include "model/amount.h"

namespace orvan {

/// Scales amounts that add up to `total` so that they add up to exactly `target`. Each is rounded to the decimals that
/// the amounts themselves have; the last takes the whole remainder, even when that changes its sign.
std::vector<TAmount> Prorate(std::span<const TAmount> amounts, const TAmount& total, const TAmount& target);

}  // namespace orvan
