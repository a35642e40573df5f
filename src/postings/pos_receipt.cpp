/*
 * Keeps the signs of a receipt's amounts consistent, both when a till's quantity is taken over and
 * when a whole receipt is reversed.
 */
#include "postings/pos_receipt.h"

#include <algorithm>

namespace orvan {

bool TPosRevenueItem::SetUnits(TAmount quantity, const TAmount& singleAmount) {
    const bool negative = quantity < TAmount();
    quantity = negative ? -quantity : quantity;
    quantity.Decimals = 0;
    const auto whole = ReadWholeNumber<int>(quantity.Format());
    if (!whole)
        return false;
    // Fields change only after the quantity was read, so a failure leaves the item untouched.
    // Minus 3 pieces at 4.00 become 3 at -4.00.
    SingleAmount = negative ? -singleAmount : singleAmount;
    Quantity = *whole;
    return true;
}

void TPosReceipt::Negate() {
    for (TAmount* amount : {&Invoice.Total, &Invoice.Gratuity, &Invoice.Expenses})
        *amount = -*amount;
    std::ranges::for_each(Revenues, &TPosRevenueItem::Negate);
    std::ranges::for_each(Gratuities, &TPosGratuityItem::Negate);
    std::ranges::for_each(Payments, &TPosPaymentItem::Negate);
}

}  // namespace orvan
