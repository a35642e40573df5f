#include "postings/pos_receipt.h"

#include <algorithm>

namespace orvan {

void TPosRevenueItem::SetUnits(TAmount quantity, const TAmount& singleAmount) {
    const bool negative = quantity < TAmount();
    SingleAmount = negative ? -singleAmount : singleAmount;
    quantity = negative ? -quantity : quantity;
    quantity.Decimals = 0;
    Quantity = StringToNumber<int>(quantity.Format());
}

void TPosReceipt::Negate() {
    for (TAmount* amount : {&Invoice.Total, &Invoice.Gratuity, &Invoice.Expenses})
        *amount = -*amount;
    std::ranges::for_each(Revenues, &TPosRevenueItem::Negate);
    std::ranges::for_each(Gratuities, &TPosGratuityItem::Negate);
    std::ranges::for_each(Payments, &TPosPaymentItem::Negate);
}

}  // namespace orvan
