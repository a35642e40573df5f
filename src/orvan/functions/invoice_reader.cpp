/*
 * Turns the XML body of an invoice call into a receipt, or throws a TRefusal with the code and
 * text for the till. The header comes first, then each item by its type, and at the end the sums
 * are compared. Revenues, gratuities and expenses add to the invoice's total and payments to a
 * separate sum, and the two must be equal. A re-opened invoice passes the same checks and is
 * negated only afterwards.
 */
#include "orvan/functions/invoice_reader.h"

#include "base/text/xstream.h"
#include "base/xml/xxml.h"
#include "db/sql_generic.h"
#include "db/sql_inhouse_state.h"
#include "engine/context.h"
#include "orvan/functions/body_fields.h"
#include "orvan/functions/http_templates.h"
#include "orvan/functions/refusal.h"

namespace orvan {
namespace {

using enum TFunctionError;

class TInvoiceReader {
public:
    // Instance, body and call are held by reference and have to outlive the reader.
    TInvoiceReader(TInstanceContext& instance, const XXML& body, const TInvoiceCall& call)
        : Instance(instance), Body(body), Call(call), Reopen(call.Function == HttpTemplate::ReOpenInvoice) {}

    // Callable only on a temporary, because it moves the receipt out and leaves the reader spent.
    TPosReceipt Read() && {
        ReadHeader();
        for (const TXmlNode* item : Body.FindAll(BodyRoot, "Item"))
            ReadItem(item);
        CheckPayments();
        // Has to come last: the voucher check looks at the sign of an amount, and the balance in a
        // refusal should show the amounts as they were sent.
        if (Reopen)
            Receipt.Negate();
        return std::move(Receipt);
    }

private:
    xstring Field(std::string_view name) const { return Body.Get(BodyRoot, name); }
    xstring Text(const TXmlNode* item, std::string_view name) const { return Body.Get(item, name).Trim(); }
    // The code goes along with the text, so that each field has an error of its own.
    int Number(const TXmlNode* item, std::string_view name, TFunctionError code) const {
        return ReadNumber(name, Body.Get(item, name), code);
    }
    int HeaderNumber(std::string_view name, TFunctionError code) const { return ReadNumber(name, Field(name), code); }

    void ReadHeader();
    void ReadItem(const TXmlNode* item);
    void ReadRevenue(const TXmlNode* item, const TAmount& amount);
    void ReadGratuity(const TXmlNode* item, const TAmount& amount, bool isGratuity);
    void ReadPayment(const TXmlNode* item, const TAmount& amount);
    void CheckVoucher(const TAmount& amount) const;
    void CheckPayments() const;

    TInstanceContext& Instance;
    const XXML& Body;
    const TInvoiceCall& Call;
    const bool Reopen;

    TPosReceipt Receipt;
    TAmount Paid;
    int LastTransfer = 0;  // a reservation number
};

void TInvoiceReader::ReadHeader() {
    TPosInvoice& invoice = Receipt.Invoice;
    // A time that does not read becomes a default xtime, and the validity test below answers for
    // it once the other fields are read.
    invoice.Creation = ReadWholeTime(Field("Creation"), "YYYYMMDDhhmmss").value_or(xtime());
    invoice.Outlet = HeaderNumber("Outlet", BadOutlet);
    invoice.User = HeaderNumber("User", BadUser);
    invoice.Hotel = HeaderNumber("LornHotel", UnknownHotel);
    invoice.Shift = HeaderNumber("Shift", BadUser);
    invoice.Invoice = Field("Invoice");
    invoice.Table = Field("Table");

    if (!invoice.Creation.IsValid())
        throw TRefusal(BadCreation, "Subtag Creation invalid resp. was not provided");
    if (invoice.Outlet == 0)
        throw TRefusal(BadOutlet, "Subtag Outlet invalid resp. was not provided");
    if (invoice.User == 0)
        throw TRefusal(BadUser, "Subtag User invalid resp. was not provided");
    if (!Body.Exist(BodyRoot, "Item"))
        throw TRefusal(NoItem, "No subtag Item provided");
    // A hotel number of 0 means that none was named, and skips the lookup. Otherwise the result
    // has three outcomes: not readable, not served, and served. The failed read has to be tested
    // first, before the value is looked at.
    const auto served = invoice.Hotel != 0 ? Instance.GetGeneric().HasClient(invoice.Hotel) : true;
    if (!served)
        throw TRefusal(SearchFailed, "The hotels could not be read");
    if (!*served) {
        throw TRefusal(UnknownHotel,
                       Concat("LornHotel ", WriteNumber(invoice.Hotel), " does not exist or is not bookable"));
    }
}

void TInvoiceReader::ReadItem(const TXmlNode* item) {
    const TAmount amount = ReadAmount("TotalAmount", Body.Get(item, "TotalAmount"), Unbalanced);
    // Leaves before the type is read, so an item without an amount is neither stored nor refused
    // for its type.
    if (amount.IsZero())
        return;

    const xstring type = Text(item, "Type").ToLower();
    if (type == "revenue")
        ReadRevenue(item, amount);
    else if (type == "gratuity" || type == "expense")
        ReadGratuity(item, amount, type == "gratuity");
    else if (type == "payment")
        ReadPayment(item, amount);
    else
        throw TRefusal(BadItemType, Concat("Item with empty or unknown subtag Type ('", type, "') provided"));
}

void TInvoiceReader::ReadRevenue(const TXmlNode* item, const TAmount& amount) {
    // The members are initialised in the order written, so with several bad fields the first of
    // them decides the refusal.
    TPosRevenueItem revenue{.ProductGroup = Number(item, "Productgroup", BadProductGroup),
                            .TaxClassification = Number(item, "TaxClassification", BadTaxClassification),
                            .User = Number(item, "User", BadUser),
                            .Outlet = Number(item, "Outlet", BadOutlet),
                            .Article = Number(item, "Article", BadProductGroup),
                            .Text = Text(item, "Text"),
                            .TotalAmount = amount};
    if (revenue.ProductGroup == 0)
        throw TRefusal(BadProductGroup, "Revenue item with empty or nonnumeric subtag Productgroup");
    if (revenue.TaxClassification == 0)
        throw TRefusal(BadTaxClassification, "Revenue item with empty or nonnumeric subtag TaxClassification");

    // The units are optional and count only as a pair. With just one of the two given, the item is
    // stored with its total amount alone.
    const xstring quantity = Text(item, "Quantity");
    const xstring singleAmount = Text(item, "SingleAmount");
    if (!quantity.empty() && !singleAmount.empty() &&
        !revenue.SetUnits(ReadAmount("Quantity", quantity, Unbalanced),
                          ReadAmount("SingleAmount", singleAmount, Unbalanced)))
        throw TRefusal(Unbalanced, Concat("Subtag Quantity ('", quantity, "') is not a valid quantity"));

    Receipt.Revenues.push_back(std::move(revenue));
    Receipt.Invoice.Total += amount;
}

// Gratuities and expenses share one list, told apart by the flag, and both raise the total that
// the payments have to cover.
void TInvoiceReader::ReadGratuity(const TXmlNode* item, const TAmount& amount, bool isGratuity) {
    Receipt.Gratuities.push_back({.IsGratuity = isGratuity,
                                  .User = Number(item, "User", BadUser),
                                  .Outlet = Number(item, "Outlet", BadOutlet),
                                  .Text = Text(item, "Text"),
                                  .Amount = amount});
    Receipt.Invoice.Total += amount;
}

// A payment is either a transfer to a guest, known by its reservation number, or a payment of
// another kind. With a reservation number, Payment and Profile are not read at all.
void TInvoiceReader::ReadPayment(const TXmlNode* item, const TAmount& amount) {
    TPosPaymentItem payment{.User = Number(item, "User", BadUser),
                            .Outlet = Number(item, "Outlet", BadOutlet),
                            .ResNo = Number(item, "ResNo", TransferNotInHouse),
                            .VoucherLeistRef = Number(item, "VoucherLeistRef", VoucherNotAllowed),
                            .Amount = amount};
    if (payment.VoucherLeistRef != 0)
        CheckVoucher(amount);

    if (payment.ResNo != 0) {
        const auto guest = Instance.GetInhouseState().FindGuestInHouse(payment.ResNo);
        // Told that the guest has left, a cashier would settle the bill another way.
        if (!guest)
            throw TRefusal(SearchFailed, "The guests could not be read");
        // Comes after the test for a failed read, because only a successful one can say that the
        // guest is not in the house. The reservation number goes into the refusal besides the
        // text.
        if (!*guest) {
            throw TRefusal(TransferNotInHouse,
                           Concat("Payment item with invalid(ated) reservation number ('", WriteNumber(payment.ResNo),
                                  "') provided in subtag ResNo"),
                           payment.ResNo);
        }
        // A later transfer replaces an earlier one: after reservations 101 and 102, a refusal in
        // CheckPayments names 102. It stays 0 as long as no payment goes to a guest.
        LastTransfer = payment.ResNo;
    } else {
        payment.Payment = Number(item, "Payment", NoPayment);
        payment.Profile = Number(item, "Profile", NoPayment);
        if (payment.Payment == 0)
            throw TRefusal(NoPayment, "Payment item with none of the mandatory numeric subtags ResNo and Payment");
    }

    Receipt.Payments.push_back(std::move(payment));
    Paid += amount;
}

// The setting VoucherReopen lifts both restrictions. Without it a re-open may hold no voucher at
// all, and a close none below zero: a voucher of -10.00 would undo an earlier one just as a
// re-open does.
void TInvoiceReader::CheckVoucher(const TAmount& amount) const {
    if (Call.VoucherReopen)
        return;
    if (Reopen)
        throw TRefusal(VoucherNotAllowed, Concat(Call.Function, " with voucher payment not allowed"));
    if (amount < TAmount())
        throw TRefusal(VoucherNotAllowed, Concat(Call.Function, " with negative voucher amount not allowed"));
}

void TInvoiceReader::CheckPayments() const {
    // Revenue of 50.00 and a gratuity of 5.00 need payments of 55.00. With only 50.00 paid, the
    // balance in the text is 5.00.
    if (const TAmount balance = Receipt.Invoice.Total - Paid; !balance.IsZero()) {
        throw TRefusal(
            Unbalanced,
            Concat(Call.Function, " called with items that do not balance to zero. Balance: ", balance.Format()));
    }
    // Payments alone can balance, such as 50.00 to a guest and -50.00 in another payment. That is
    // refused when a transfer is among them, and passes when none is.
    if (LastTransfer != 0 && Receipt.Revenues.empty() && Receipt.Gratuities.empty()) {
        throw TRefusal(OnlyPayments,
                       Concat(Call.Function,
                              " called with only payment items and at least one guest transfer payment. Send a re-open "
                              "for the old invoice data and a (re-) close for the new"),
                       LastTransfer);
    }
}

}  // namespace

// The caller gets a complete receipt or an exception, never a part of one. The temporary reader
// lives until the end of the statement, and so do the references it holds.
TPosReceipt ReadInvoice(TInstanceContext& instance, const XXML& body, const TInvoiceCall& call) {
    return TInvoiceReader(instance, body, call).Read();
}

}  // namespace orvan
