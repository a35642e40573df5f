#include "orvan/exchange/receipt_table.h"

#include <utility>

#include "base/xml/xxml.h"
#include "db/sql_mappings.h"
#include "db/sql_pos.h"

namespace orvan {
namespace {

/// In "Pos.Payments", the type of a payment whose receipts are not posted.
constexpr int ExcludingPaymentType = 1;

/// The children of an element, by their exact names. A missing one is empty, and 0 as a number.
class TFields {
public:
    explicit TFields(const TXmlNode& element) : Element(element) {}

    bool Has(std::string_view name) const { return Element.FindChild(name) != nullptr; }
    xstring Text(std::string_view name) const {
        const TXmlNode* child = Element.FindChild(name);
        return child ? child->GetValue() : xstring();
    }
    xstring Trimmed(std::string_view name) const { return Text(name).Trim(); }
    TAmount Amount(std::string_view name) const { return TAmount(Text(name)); }
    int Number(std::string_view name, int notGiven = 0) const {
        const int number = Text(name).ToNumber<int>();
        return number != 0 ? number : notGiven;
    }

private:
    const TXmlNode& Element;
};

TPosInvoice ReadHeader(const TFields& table) {
    TPosInvoice invoice{.Outlet = table.Number("OL"),
                        .User = table.Number("UN"),
                        .Table = table.Text("TB"),
                        .Invoice = table.Text("IN")};
    invoice.Creation.ParseFormat(table.Text("TS"), "YYYYMMDDHHmmSS");
    return invoice;
}

/// "QU2|AM3.50", or without a quantity "AM3.50|CNextra".
xstring DescribeUnits(const TFields& line) {
    std::vector<xstring> parts;
    for (const std::string_view name : {"QU", "AM", "CN"}) {
        const xstring text = line.Trimmed(name);
        if (!text.empty() && !(name == "CN" && line.Has("QU")))
            parts.push_back(xstring(name) + text);
    }
    return Join(parts, "|");
}

TPosRevenueItem ReadRevenue(const TFields& line, const TPosInvoice& invoice) {
    TPosRevenueItem item{.ProductGroup = line.Number("PG"),
                         .TaxClassification = line.Number("TX"),
                         .MgNumber = line.Number("MG"),
                         .User = line.Number("UN", invoice.User),
                         .Outlet = line.Number("OL", invoice.Outlet),
                         .Article = line.Number("AN"),
                         .Shift = line.Number("SF"),
                         .Text = line.Trimmed("PT"),
                         .AdditionalInfo = DescribeUnits(line),
                         .TotalAmount = line.Amount("TA")};
    if (!line.Trimmed("QU").empty() && !line.Trimmed("AM").empty())
        item.SetUnits(line.Amount("QU"), line.Amount("AM"));
    return item;
}

void AddLine(const TFields& line, TPosReceipt& receipt) {
    const TAmount amount = line.Amount("TA");
    if (amount.IsZero())
        return;

    const bool gratuity = line.Number("GT") != 0;
    const bool expense = !line.Has("GT") && line.Number("XP") != 0;
    if (gratuity || expense) {
        receipt.Gratuities.push_back({.IsGratuity = gratuity,
                                      .User = line.Number("UN", receipt.Invoice.User),
                                      .Outlet = line.Number("OL", receipt.Invoice.Outlet),
                                      .Text = line.Trimmed("PT"),
                                      .Amount = amount});
    } else if (line.Number("PG") != 0) {
        receipt.Revenues.push_back(ReadRevenue(line, receipt.Invoice));
    } else {
        return;
    }
    receipt.Invoice.Total += amount;
}

TPosPaymentItem ReadPayment(const TFields& line, const TSQLMappings& mappings) {
    TPosPaymentItem payment{.User = line.Number("UN"),
                            .Outlet = line.Number("OL"),
                            .ResNo = line.Number("RN"),
                            .Amount = line.Amount("TA")};
    if (payment.ResNo != 0) {
        if (line.Has("RM"))
            payment.Room = mappings.GetVantorRoom(line.Trimmed("RM"));
    } else if (line.Has("PM")) {
        payment.Payment = line.Number("PM");
        payment.SubPayment = line.Number("EI");
        payment.Profile = line.Number("PF");
    }
    return payment;
}

bool ExcludesReceipt(const TPosPaymentItem& payment, const TSQLPOS& posTables) {
    const auto known = payment.Payment != 0 ? posTables.GetPaymentType(payment.Payment) : std::nullopt;
    return known && known->Type == ExcludingPaymentType;
}

/// A tip or an expense without a user belongs to the last one who took a payment.
void AssignGratuities(TPosReceipt& receipt) {
    int cashier = 0;
    for (const TPosPaymentItem& payment : receipt.Payments) {
        if (payment.User != 0)
            cashier = payment.User;
    }
    for (TPosGratuityItem& item : receipt.Gratuities) {
        if (item.User == 0)
            item.User = cashier;
    }
}

}  // namespace

TReceiptTable ReadReceiptTable(const XXML& document, const TXmlNode& table, const TSQLMappings& mappings,
                               const TSQLPOS& posTables) {
    const TFields header(table);
    TReceiptTable result{.Receipt = {.Invoice = ReadHeader(header)}};
    TPosReceipt& receipt = result.Receipt;

    for (const TXmlNode* line : document.Children(&table, "AT"))
        AddLine(TFields(*line), receipt);
    for (const TXmlNode* line : document.Children(&table, "PH")) {
        TPosPaymentItem payment = ReadPayment(TFields(*line), mappings);
        result.Excluded |= ExcludesReceipt(payment, posTables);
        if (!payment.Amount.IsZero() && (payment.Payment != 0 || payment.ResNo != 0))
            receipt.Payments.push_back(std::move(payment));
    }
    AssignGratuities(receipt);
    if (header.Number("VD") != 0)
        receipt.Negate();
    return result;
}

}  // namespace orvan
