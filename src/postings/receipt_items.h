#pragma once

#include <span>
#include <vector>

#include "base/xml/xml_flags.h"
#include "postings/pos_receipt.h"

namespace orvan {

/// All that a receipt charges. It refers to the receipt's lines; by default it is empty.
struct TReceiptItems {
    std::span<const TPosRevenueItem> Revenues;
    std::span<const TPosGratuityItem> Gratuities;
    TAmount Gratuity;
    TAmount Expenses;

    static TReceiptItems Of(const TPosReceipt& receipt);

    /// In posting order: revenues, gratuity items, and then the header's gratuity and expenses unless they are zero.
    std::vector<TAmount> GetAmounts() const;
    TAmount GetTotal() const;
};

/// Adds what every posting of the receipt carries. `withText` includes the header's posting text.
void AddHeaderKeys(TXmlFlags& command, const TPosInvoice& invoice, bool withText);

/// One Command for each item, in posting order, each made from a copy of `header`. Their amounts add up to `target`.
/// Lines without a text get `defaultText`.
std::vector<TXmlFlags> MakeItemCommands(const TXmlFlags& header, const TReceiptItems& items, const TAmount& target,
                                        const xstring& defaultText);

}  // namespace orvan
