#include "orvan/exchange/receipt_table.h"

#include <utility>

#include "base/text/printable.h"
#include "base/text/xstream.h"
#include "base/xml/xxml.h"
#include "db/sql_mappings.h"
#include "db/sql_pos.h"

namespace orvan {
namespace {

/// In "Pos.Payments", the type of a payment whose receipts are not posted.
constexpr int ExcludingPaymentType = 1;

/// The children of an element, by their exact names. A missing one is empty, and 0 as a number.
///
/// A text that is no number at all reads as 0. A number with a rest, a sign or a value that does not fit, or an amount
/// that is not wholly one, reads as 0 too, and the first of them is kept in `refusal`: booked as it reads, the table
/// would go to another number or amount.
class TFields {
public:
    TFields(const TXmlNode& element, xstring& refusal) : Element(element), Refusal(refusal) {}

    bool Has(std::string_view name) const { return Element.FindChild(name) != nullptr; }
    xstring Text(std::string_view name) const {
        const TXmlNode* child = Element.FindChild(name);
        return child ? child->GetValue() : xstring();
    }
    xstring Trimmed(std::string_view name) const { return Text(name).Trim(); }
    TAmount Amount(std::string_view name) const { return Check(name, TAmount::Parse(Text(name))).value_or(TAmount()); }
    /// Unsigned, but held as int like all numbers of a receipt.
    int Number(std::string_view name, int notGiven = 0) const {
        const auto number = Check(name, ReadNumberIfAny<uint32_t>(Text(name)));
        return number.value_or(0) != 0 ? static_cast<int>(*number) : notGiven;
    }
    int SignedNumber(std::string_view name) const {
        return Check(name, ReadNumberIfAny<int32_t>(Text(name))).value_or(0);
    }
    /// Keeps the first refusal.
    void Refuse(std::string_view text) const {
        if (Refusal.empty())
            Refusal = Printable(text);
    }

private:
    template <typename T>
    const std::optional<T>& Check(std::string_view name, const std::optional<T>& value) const {
        if (!value)
            Refuse(Concat(Element.GetName(), ' ', name, " '", Text(name), "' cannot be read as a whole"));
        return value;
    }

    const TXmlNode& Element;
    xstring& Refusal;
};

TPosInvoice ReadHeader(const TFields& table) {
    TPosInvoice invoice{.Outlet = table.Number("OL"),
                        .User = table.Number("UN"),
                        .Table = table.Text("TB"),
                        .Invoice = table.Text("IN")};
    invoice.Creation.ParseWhole(table.Text("TS"), "YYYYMMDDHHmmSS");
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
    if (!line.Trimmed("QU").empty() && !line.Trimmed("AM").empty() &&
        !item.SetUnits(line.Amount("QU"), line.Amount("AM")))
        line.Refuse(Concat("AT QU '", line.Trimmed("QU"), "' is beyond any quantity"));
    return item;
}

void AddLine(const TFields& line, TPosReceipt& receipt) {
    const TAmount amount = line.Amount("TA");
    if (amount.IsZero())
        return;

    const bool gratuity = line.SignedNumber("GT") != 0;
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

/// Keeps the first failure.
void FailRead(xstring& failure, std::string_view what, const SQLite::TSQLStatus& status) {
    if (failure.empty())
        failure = Concat(what, " could not be read: ", status.Error);
}

TPosPaymentItem ReadPayment(const TFields& line, const TSQLMappings& mappings, xstring& readFailure) {
    TPosPaymentItem payment{.User = line.Number("UN"),
                            .Outlet = line.Number("OL"),
                            .ResNo = line.Number("RN"),
                            .Amount = line.Amount("TA")};
    if (payment.ResNo != 0) {
        if (line.Has("RM")) {
            // Booked without its mapping, the transfer would go to the room of the till's name.
            const auto room = mappings.GetVantorRoom(line.Trimmed("RM"));
            if (room)
                payment.Room = *room;
            else
                FailRead(readFailure, "the room mappings", room.Status());
        }
    } else if (line.Has("PM")) {
        payment.Payment = line.Number("PM");
        payment.SubPayment = line.Number("EI");
        payment.Profile = line.Number("PF");
    }
    return payment;
}

bool ExcludesReceipt(const TPosPaymentItem& payment, const TSQLPOS& posTables, xstring& readFailure) {
    if (payment.Payment == 0)
        return false;
    const auto known = posTables.GetPaymentType(payment.Payment);
    if (!known) {
        FailRead(readFailure, "the payment types", known.Status());
        return false;
    }
    return *known && (*known)->Type == ExcludingPaymentType;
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
    TReceiptTable result;
    const TFields header(table, result.Refusal);
    result.Receipt.Invoice = ReadHeader(header);
    TPosReceipt& receipt = result.Receipt;

    for (const TXmlNode* line : document.Children(&table, "AT"))
        AddLine(TFields(*line, result.Refusal), receipt);
    for (const TXmlNode* line : document.Children(&table, "PH")) {
        TPosPaymentItem payment = ReadPayment(TFields(*line, result.Refusal), mappings, result.ReadFailure);
        result.Excluded |= ExcludesReceipt(payment, posTables, result.ReadFailure);
        if (!payment.Amount.IsZero() && (payment.Payment != 0 || payment.ResNo != 0))
            receipt.Payments.push_back(std::move(payment));
    }
    AssignGratuities(receipt);
    if (header.Number("VD") != 0)
        receipt.Negate();
    return result;
}

}  // namespace orvan
