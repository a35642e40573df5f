#include "postings/proration.h"

namespace orvan {

std::vector<TAmount> Prorate(std::span<const TAmount> amounts, const TAmount& total, const TAmount& target) {
    if (amounts.empty())
        return {};

    // The factor comes first: another order of the operations rounds ties differently, and a void must give the exact
    // negatives of what was booked earlier.
    const TAmount factor = target / total;
    TAmount remaining = target;
    std::vector<TAmount> shares;
    for (const TAmount& amount : amounts.first(amounts.size() - 1)) {
        shares.push_back((amount * factor).Rounded());
        remaining -= shares.back();
    }
    shares.push_back(remaining.Rounded());
    return shares;
}

}  // namespace orvan
