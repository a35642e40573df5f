/*
 * Turns the charges of a receipt into posting commands, each a copy of a common header with its
 * own keys, amount and text. Revenue lines come first, then gratuity lines, then the header's
 * gratuity and expenses where they are not zero. GetAmounts and MakeItemCommands each walk that
 * order and are matched by position alone, so a change to one needs the same change in the other.
 * When the money to be booked differs from the total of the charges, the amounts go through
 * Prorate first.
 */
#include "postings/receipt_items.h"

#include "postings/posting_command.h"
#include "postings/proration.h"

namespace orvan {
namespace {

void AddRevenueKeys(TXmlFlags& command, const TPosRevenueItem& item, bool prorated) {
    SetIfGiven(command, key::User, item.User);
    SetIfGiven(command, key::Outlet, item.Outlet);
    SetIfGiven(command, key::Shift, item.Shift);
    SetIfGiven(command, key::Taa, item.Taa);
    SetIfGiven(command, key::ProductGroup, item.ProductGroup);
    SetIfGiven(command, key::TaxClassification, item.TaxClassification);
    SetIfGiven(command, key::MgNumber, item.MgNumber);
    SetIfGiven(command, key::Article, item.Article);
    SetIfGiven(command, key::AdditionalInfo, item.AdditionalInfo);
    // After scaling, quantity times single amount would no longer give the amount that is sent, so
    // a prorated line has neither key. They go in as a pair: a quantity of 3 without a single
    // amount is left out too.
    if (!prorated && !item.SingleAmount.IsZero() && item.Quantity != 0) {
        SetAmount(command, key::SingleAmount, item.SingleAmount);
        SetIfGiven(command, key::Quantity, item.Quantity);
    }
}

void AddGratuityKeys(TXmlFlags& command, const TPosGratuityItem& item) {
    SetFlag(command, item.IsGratuity ? key::Gratuity : key::Expense);
    SetIfGiven(command, key::User, item.User);
    SetIfGiven(command, key::Outlet, item.Outlet);
}

}  // namespace

TReceiptItems TReceiptItems::Of(const TPosReceipt& receipt) {
    return {receipt.Revenues, receipt.Gratuities, receipt.Invoice.Gratuity, receipt.Invoice.Expenses};
}

std::vector<TAmount> TReceiptItems::GetAmounts() const {
    std::vector<TAmount> amounts;
    for (const TPosRevenueItem& item : Revenues)
        amounts.push_back(item.TotalAmount);
    for (const TPosGratuityItem& item : Gratuities)
        amounts.push_back(item.Amount);
    // A zero here gets no entry, while a zero line above does. MakeItemCommands skips by the same
    // test. With gratuity 0 and expenses 5, an entry for the gratuity would make the expenses go
    // out as 0.
    for (const TAmount& amount : {Gratuity, Expenses}) {
        if (!amount.IsZero())
            amounts.push_back(amount);
    }
    return amounts;
}

TAmount TReceiptItems::GetTotal() const {
    // Has to equal the sum of GetAmounts, since MakeItemCommands passes both to Prorate.
    TAmount total = Gratuity + Expenses;
    for (const TPosRevenueItem& item : Revenues)
        total += item.TotalAmount;
    for (const TPosGratuityItem& item : Gratuities)
        total += item.Amount;
    return total;
}

void AddHeaderKeys(TXmlFlags& command, const TPosInvoice& invoice, bool withText) {
    SetIfGiven(command, key::Outlet, invoice.Outlet);
    SetIfGiven(command, key::TlNumber, invoice.TlNumber);
    SetIfGiven(command, key::User, invoice.User);
    SetIfGiven(command, key::Shift, invoice.Shift);
    SetIfGiven(command, key::Check, invoice.Check);
    SetIfGiven(command, key::Transaction, invoice.Transaction);
    SetIfGiven(command, key::Table, invoice.Table);
    SetIfGiven(command, key::ArText, invoice.ArText);
    SetIfGiven(command, key::Invoice, invoice.Invoice);
    SetIfGiven(command, key::OutletDescription, invoice.OutletDescription);
    SetIfGiven(command, key::UserDescription, invoice.UserDescription);
    if (withText)
        SetIfGiven(command, key::Text, invoice.PostingText);
    SetIfGiven(command, key::Creation, invoice.Creation);
    SetIfGiven(command, key::CtTime, invoice.CtTime);
}

std::vector<TXmlFlags> MakeItemCommands(const TXmlFlags& header, const TReceiptItems& items, const TAmount& target,
                                        const xstring& defaultText) {
    const TAmount total = items.GetTotal();
    const bool prorated = total != target;
    // Items of 10.00 and 20.00 against a target of 10.00 become 3.33 and, as the remainder, 6.67.
    const std::vector<TAmount> amounts = prorated ? Prorate(items.GetAmounts(), total, target) : items.GetAmounts();

    std::vector<TXmlFlags> commands;
    commands.reserve(amounts.size());
    const auto finish = [&](TXmlFlags& command, const xstring& text) {
        // The number of commands made so far is the index of the amount. So `finish` has to run
        // once for each entry, in the order of GetAmounts, and read the amount before it adds the
        // command.
        SetAmount(command, key::Amount, amounts[commands.size()]);
        SetIfGiven(command, key::Text, text);
        commands.push_back(std::move(command));
    };

    for (const TPosRevenueItem& item : items.Revenues) {
        TXmlFlags command = header;
        AddRevenueKeys(command, item, prorated);
        finish(command, item.Text.empty() ? defaultText : item.Text);
    }
    for (const TPosGratuityItem& item : items.Gratuities) {
        TXmlFlags command = header;
        AddGratuityKeys(command, item);
        finish(command, item.Text.empty() ? defaultText : item.Text);
    }
    for (const auto& [flag, amount] : {std::pair(key::Gratuity, items.Gratuity), {key::Expense, items.Expenses}}) {
        if (amount.IsZero())
            continue;
        TXmlFlags command = header;
        SetFlag(command, flag);
        finish(command, {});
    }
    return commands;
}

}  // namespace orvan
