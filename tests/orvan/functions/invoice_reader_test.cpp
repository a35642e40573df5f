/*
 * Sends the XML of closed and re-opened invoices through ReadInvoice and checks either the receipt
 * it returns or the refusal it throws. The contents are put together from Head and the item
 * helpers, whose sales and payments have to balance unless an imbalance is what a case is about.
 * Read hands back the receipt, while Refusal turns the outcome into text that can be compared with
 * a table.
 */
#include "orvan/functions/invoice_reader.h"

#include "orvan/functions/function_fixture.h"
#include "orvan/functions/http_templates.h"

namespace orvan {
namespace {

// Close and Reopen leave the second field at its default, under which vouchers cannot be taken
// back; the voucher test sets it to true.
constexpr TInvoiceCall Close{HttpTemplate::CloseInvoice};
constexpr TInvoiceCall Reopen{HttpTemplate::ReOpenInvoice};
// The fields that are required ahead of any item. Creation has 14 digits, here 2024-07-01
// 12:30:05.
const std::string Head = "<Creation>20240701123005</Creation><Outlet>3</Outlet><User>9</User>";

// The fields are inserted as they are, so they must be well-formed XML themselves.
std::string Item(std::string_view type, std::string_view amount, std::string_view fields = {}) {
    return Concat("<Item><Type>", type, "</Type><TotalAmount>", amount, "</TotalAmount>", fields, "</Item>");
}

// Carries both numbers without which a revenue item is refused with 1015 or 1016.
std::string Sale(std::string_view amount, std::string_view fields = {}) {
    return Item("revenue", amount,
                Concat("<Productgroup>4</Productgroup><TaxClassification>2</TaxClassification>", fields));
}

std::string Cash(std::string_view amount, std::string_view fields = {}) {
    return Item("payment", amount, Concat("<Payment>1</Payment>", fields));
}

// Names a payment and a profile besides the reservation. The receipt keeps only the reservation:
// both others come out as 0.
std::string Transfer(std::string_view amount, int resNo) {
    return Item("payment", amount, Concat("<ResNo>", resNo, "</ResNo><Payment>5</Payment><Profile>6</Profile>"));
}

class InvoiceReader : public test::TFunctionTest {
protected:
    InvoiceReader() {
        CheckIn(11, "101");
        CheckIn(22, "202");
        CheckIn(33, "303");
        // Leaves 33 as a number that was once valid, so that a transfer to it is refused with
        // 1017.
        Inhouse.StoreCheckOut(1, 33, 0);
    }

    TPosReceipt Read(std::string_view content, const TInvoiceCall& call = Close) {
        return ReadInvoice(Instance, Body(content), call);
    }

    std::string Refusal(std::string_view content, const TInvoiceCall& call = Close) {
        return RefusalOf([&] { Read(content, call); });
    }
};

TEST_F(InvoiceReader, FillsTheReceiptAndNegatesItForAReopening) {
    // Sales of 10.00 and 0.50, a gratuity of 2 and an expense of 1 make 13.50, and so do the
    // payments of 10.5 and 3. The item of type "nonsense" is passed over because its amount is
    // zero; with an amount of 1, the type "Gift" is refused below. Types are matched without
    // regard to case and outer blanks.
    const std::string content =
        Head + "<LornHotel>1</LornHotel><Invoice>R-7</Invoice><Table>T2</Table><Shift>5</Shift>" +
        Sale("10.00",
             "<Text> Soup </Text><User>8</User><Outlet>7</Outlet><Article>6</Article>"
             "<SingleAmount>5.00</SingleAmount><Quantity>-2</Quantity>") +
        Sale("0,50", "<SingleAmount>0.50</SingleAmount>") + Item("nonsense", "0.00") +
        Item(" GRATUITY ", "2", "<Text>Tip</Text>") + Item("expense", "1") + Transfer("10.5", 11) +
        Cash("3", "<Profile>77</Profile><User>8</User><Outlet>7</Outlet>");

    const auto [invoice, revenues, gratuities, payments] = Read(content);
    EXPECT_EQ(Concat(invoice.Creation.Format("%Y-%m-%d %H:%M:%S "), invoice.Outlet, invoice.User, invoice.Hotel,
                     invoice.Shift, invoice.Invoice, invoice.Table, ' ', invoice.Total.Format()),
              "2024-07-01 12:30:05 3915R-7T2 13.50");
    xstream lines;
    // The first line reads product group 4, tax 2, user 8, outlet 7, article 6. Its quantity of -2
    // at 5.00 becomes 2 at -5.00, while the total stays 10.00. Without a quantity, the second line
    // drops its single amount as well, and its user and outlet stay 0 instead of being filled from
    // the head.
    for (const auto& line : revenues) {
        lines << line.Text << ' ' << line.ProductGroup << line.TaxClassification << line.User << line.Outlet
              << line.Article << ' ' << line.Quantity << 'x' << line.SingleAmount.Format() << '='
              << line.TotalAmount.Format() << '|';
    }
    for (const auto& line : gratuities)
        lines << line.Text << (line.IsGratuity ? " gratuity " : " expense ") << line.Amount.Format() << '|';
    for (const auto& line : payments) {
        lines << line.ResNo << ' ' << line.Payment << ' ' << line.Profile << ' ' << line.User << line.Outlet << ' '
              << line.Amount.Format() << '|';
    }
    EXPECT_EQ(std::string_view(lines),
              "Soup 42876 2x-5.00=10.00| 42000 0x0=0.50|Tip gratuity 2| expense 1|11 0 0 00 10.5|0 1 77 87 3|");

    // The same content with its signs turned, so that a re-opening offsets the close.
    const TPosReceipt reopened = Read(content, Reopen);
    EXPECT_EQ(reopened.Invoice.Total.Format(), "-13.50");
    EXPECT_EQ(reopened.Payments.at(0).Amount.Format(), "-10.5");
}

// The order of the checks shows where two faults meet: with hotel 8 and no item, the missing item
// is reported, and the hotel only once an item is there.
TEST_F(InvoiceReader, RefusesTheFirstFault) {
    const std::string time = "<Creation>20240701123005</Creation>";
    // Cut to 32 bits, 4294967299 would be outlet 3 and 4294967297 hotel 1 or quantity 1. In cents,
    // 90071992547409,93 is 2 to the power of 53 plus 1, the first whole number that a double
    // cannot hold. Most faulty amounts are paired with a payment that would balance if they were
    // read only in part or rounded, so the balance check alone would not catch them.
    const std::pair<std::string, std::string> cases[] = {
        {"<Creation>202407011230</Creation>", "1010 Subtag Creation invalid resp. was not provided"},
        {"<Creation>yyyymmddhhmmss</Creation>", "1010 Subtag Creation invalid resp. was not provided"},
        {time + "<Outlet>x</Outlet>", "1011 Subtag Outlet invalid resp. was not provided"},
        {time + "<Outlet>3</Outlet>", "1012 Subtag User invalid resp. was not provided"},
        {Head + "<LornHotel>8</LornHotel>", "1013 No subtag Item provided"},
        {Head + "<LornHotel>8</LornHotel><Item/>", "1007 LornHotel 8 does not exist or is not bookable"},
        {Head + Item(" Gift", "1"), "1014 Item with empty or unknown subtag Type ('gift') provided"},
        {Head + Item("revenue", "1"), "1015 Revenue item with empty or nonnumeric subtag Productgroup"},
        {Head + Item("revenue", "1", "<Productgroup>4</Productgroup>"),
         "1016 Revenue item with empty or nonnumeric subtag TaxClassification"},
        {Head + Transfer("1", 33),
         "1017 Payment item with invalid(ated) reservation number ('33') provided in subtag ResNo [33]"},
        {Head + Item("payment", "1"), "1018 Payment item with none of the mandatory numeric subtags ResNo and Payment"},
        {Head + Sale("10.00") + Cash("9.99"),
         "1019 Function CloseInvoice called with items that do not balance to zero. Balance: 0.01"},
        {Head + Transfer("20", 11) + Transfer("5", 22) + Cash("-25"),
         "1020 Function CloseInvoice called with only payment items and at least one guest transfer payment. Send a "
         "re-open for the old invoice data and a (re-) close for the new [22]"},
        // A number or an amount that is not read whole would be booked as another one.
        {time + "<Outlet>4294967299</Outlet>", "1011 Subtag Outlet ('4294967299') is not a valid number"},
        {time + "<Outlet>3</Outlet><User>-9</User>", "1012 Subtag User ('-9') is not a valid number"},
        {Head + "<LornHotel>4294967297</LornHotel>", "1007 Subtag LornHotel ('4294967297') is not a valid number"},
        {Head + Sale("1", "<Outlet>7x</Outlet>"), "1011 Subtag Outlet ('7x') is not a valid number"},
        {Head + Item("revenue", "1", "<Productgroup>4294967298</Productgroup>"),
         "1015 Subtag Productgroup ('4294967298') is not a valid number"},
        {Head + Item("payment", "1", "<ResNo>4294971007</ResNo>"),
         "1017 Subtag ResNo ('4294971007') is not a valid number"},
        {Head + Item("payment", "1", "<Payment>1.5</Payment>"), "1018 Subtag Payment ('1.5') is not a valid number"},
        {Head + Sale("12abc") + Cash("12"), "1019 Subtag TotalAmount ('12abc') is not a valid amount"},
        {Head + Sale("1.234,56") + Cash("1.234,56"), "1019 Subtag TotalAmount ('1.234,56') is not a valid amount"},
        {Head + Sale("1e2") + Cash("1e2"), "1019 Subtag TotalAmount ('1e2') is not a valid amount"},
        {Head + Sale("90071992547409,93") + Cash("90071992547409,93"),
         "1019 Subtag TotalAmount ('90071992547409,93') is not a valid amount"},
        {Head + Sale("10", "<Quantity>4294967297</Quantity><SingleAmount>10</SingleAmount>") + Cash("10"),
         "1019 Subtag Quantity ('4294967297') is not a valid quantity"},
        {Head + Sale("10", "<Quantity>2</Quantity><SingleAmount>5 EUR</SingleAmount>") + Cash("10"),
         "1019 Subtag SingleAmount ('5 EUR') is not a valid amount"},
        {Head + Cash("20") + Cash("-20"), "accepted"},
        {Head + Sale("0.1") + Sale("0.2") + Cash("0.30"), "accepted"},
    };
    // Transfers of 20 and 5 against cash of -25 balance, yet are refused because a guest transfer
    // stands among payments only; cash of 20 and -20 passes. The last row needs exact sums: as
    // doubles, 0.1 and 0.2 do not add up to 0.3.
    for (const auto& [content, refusal] : cases)
        EXPECT_EQ(Refusal(content), refusal) << content;
}

TEST_F(InvoiceReader, TakesAVoucherBackOnlyWhereThatIsAllowed) {
    // Sale and payment are equal, so the voucher is the only thing left to refuse.
    const auto paid = [](std::string_view amount) {
        return Head + Sale(amount) + Cash(amount, "<VoucherLeistRef>5</VoucherLeistRef>");
    };
    EXPECT_EQ(Read(paid("4")).Payments.at(0).VoucherLeistRef, 5);
    EXPECT_EQ(Refusal(paid("-4")), "1027 Function CloseInvoice with negative voucher amount not allowed");
    // A re-opening negates the amount, so here it is the positive voucher that would be taken
    // back.
    EXPECT_EQ(Refusal(paid("4"), Reopen), "1027 Function ReOpenInvoice with voucher payment not allowed");
    EXPECT_EQ(Refusal(paid("-4"), {Close.Function, true}), "accepted");
    EXPECT_EQ(Refusal(paid("4"), {Reopen.Function, true}), "accepted");
}

}  // namespace
}  // namespace orvan
