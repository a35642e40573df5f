/*
 * Checks how one TH element of a postings file becomes a receipt with its invoice, revenues,
 * gratuities and payments. Read wraps a fragment in TH, parses it and hands it over with the room
 * mappings and payment kinds of a test database. Besides the receipt, the result carries three
 * verdicts that the tests keep apart: Excluded for a kind of payment, Refusal for a value that
 * does not read, and ReadFailure for a store that cannot be read just now.
 */
#include "orvan/exchange/receipt_table.h"

#include <gtest/gtest.h>

#include <string>

#include "base/xml/xxml.h"
#include "db/sql_mappings.h"
#include "db/sql_pos.h"
#include "support/test_database.h"

namespace orvan {
namespace {

class ReceiptTable : public testing::Test {
protected:
    TReceiptTable Read(const std::string& content) const {
        const XXML document("<TH>" + content + "</TH>");
        return ReadReceiptTable(document, *document.Find("", "TH"), Mappings, PosTables);
    }

    test::TTestDatabase Database;
    TSQLMappings Mappings{Database};
    TSQLPOS PosTables{Database};
};

TEST_F(ReceiptTable, ReadsTheHeaderAndASoldLine) {
    const TPosReceipt receipt =
        Read(
            "<TB>T1</TB><OL>4000000000</OL><IN>17</IN><UN>3</UN><TS>20240701193005</TS>"
            "<at><TA>2.5</TA><PT>Tea</PT><UN>8</UN><PG>1</PG><TX>2</TX><MG>3</MG><AN>4</AN><SF>5</SF></at>")
            .Receipt;
    const TPosInvoice& invoice = receipt.Invoice;
    EXPECT_EQ(std::tie(invoice.Table, invoice.Invoice, invoice.User), std::tuple("T1", "17", 3));
    // 4000000000 is above 2147483647, so an outlet needs all 32 bits without a sign.
    EXPECT_EQ(static_cast<uint32_t>(invoice.Outlet), 4'000'000'000u);
    EXPECT_EQ(invoice.Creation.Format("%Y-%m-%d %H:%M:%S"), "2024-07-01 19:30:05");

    const TPosRevenueItem& item = receipt.Revenues.at(0);
    EXPECT_EQ(std::tie(item.ProductGroup, item.TaxClassification, item.MgNumber, item.Article, item.Shift),
              std::tuple(1, 2, 3, 4, 5));
    // The line's own UN 8 wins over the 3 of the table, while its missing OL is taken from the
    // invoice.
    EXPECT_EQ(std::tie(item.Text, item.User, item.Outlet), std::tuple("Tea", 8, invoice.Outlet));
    EXPECT_FALSE(Read("<TS>2024-07-01</TS>").Receipt.Invoice.Creation.IsValid());
}

TEST_F(ReceiptTable, TellsTheKindsOfLinesApart) {
    // A zero amount is dropped, and so is the 100 that has neither PG, GT nor XP. PG makes a
    // revenue even beside XP; of the lines without PG, the GT of -1 makes a gratuity and XP alone
    // the other kind. The total counts the lines that are left: 1 + 2 + 4 = 7.
    const TPosReceipt receipt = Read(
                                    "<AT><TA>0.00</TA><PG>1</PG></AT>"
                                    "<AT><TA>100</TA></AT>"
                                    "<AT><TA>1</TA><PG>1</PG><GT>0</GT><XP>1</XP></AT>"
                                    "<AT><TA>2</TA><GT>-1</GT><XP>1</XP></AT>"
                                    "<AT><TA>4</TA><XP>1</XP><UN>9</UN></AT>"
                                    "<PH><TA>3</TA><PM>1</PM><UN>5</UN></PH>"
                                    "<PH><TA>3</TA><PM>1</PM><UN>6</UN></PH>"
                                    "<PH><TA>1</TA><PM>1</PM></PH>")
                                    .Receipt;
    EXPECT_EQ(receipt.Invoice.Total.Format(), "7");
    EXPECT_EQ(receipt.Revenues.size(), 1u);
    ASSERT_EQ(receipt.Gratuities.size(), 2u);
    // The gratuity has no UN of its own and gets 6, the user of the second payment; the line with
    // UN 9 keeps it.
    EXPECT_EQ(std::tie(receipt.Gratuities[0].IsGratuity, receipt.Gratuities[0].User), std::tuple(true, 6));
    EXPECT_EQ(std::tie(receipt.Gratuities[1].IsGratuity, receipt.Gratuities[1].User), std::tuple(false, 9));
}

TEST_F(ReceiptTable, ReadsQuantityAndUnitPrice) {
    // Quantity and unit price need both QU and AM. A negative quantity moves its sign to the
    // price: -2 at 3.50 becomes 2 at -3.50, which leaves the product at -7. CN is added to the
    // info where the QU element is absent; even an empty one keeps it out.
    const struct {
        std::string Fields;
        int Quantity;
        std::string SingleAmount;
        std::string AdditionalInfo;
    } cases[] = {
        {"<QU>-2</QU><AM>3.50</AM><CN>extra</CN>", 2, "-3.50", "QU-2|AM3.50"},
        {"<AM>3.50</AM><CN>extra</CN>", 0, "0", "AM3.50|CNextra"},
        {"<QU/><AM>3.50</AM><CN>extra</CN>", 0, "0", "AM3.50"},
        {"<QU>2</QU>", 0, "0", "QU2"},
    };
    for (const auto& [fields, quantity, singleAmount, additionalInfo] : cases) {
        const TPosRevenueItem item = Read("<AT><TA>7</TA><PG>1</PG>" + fields + "</AT>").Receipt.Revenues.at(0);
        EXPECT_EQ(std::tuple(item.Quantity, item.SingleAmount.Format(), item.AdditionalInfo),
                  std::tie(quantity, singleAmount, additionalInfo))
            << fields;
    }
}

TEST_F(ReceiptTable, APaymentIsATransferOrHasAKind) {
    // Kind 9 gets a type that excludes the table, yet the first payment below uses it without that
    // effect: with RN and RM it is a transfer, and its PM and PF are not taken over.
    Database.Run("INSERT INTO 'Pos.Payments' (Payment,PaymentType) VALUES (9,1)");
    const auto [receipt, excluded, refusal, readFailure] = Read(
        "<PH><TA>1</TA><RN>11</RN><RM>101</RM><PM>9</PM><PF>7</PF></PH>"
        "<PH><TA>2</TA><RM>101</RM><PM>2</PM><EI>3</EI><PF>4</PF></PH>"
        "<PH><TA>3</TA><RM>101</RM><PF>4</PF></PH>"
        "<PH><TA>0</TA><PM>2</PM></PH>");
    const auto fields = [](const TPosPaymentItem& p) {
        return std::tuple(p.ResNo, std::string(p.Room), p.Payment, p.SubPayment, p.Profile);
    };
    // The second payment has RM but no RN, so it goes by its PM and loses the room. The third has
    // neither RN nor PM and the last is zero, so both are dropped.
    ASSERT_EQ(receipt.Payments.size(), 2u);
    EXPECT_EQ(fields(receipt.Payments[0]), std::tuple(11, "101", 0, 0, 0));
    EXPECT_EQ(fields(receipt.Payments[1]), std::tuple(0, "", 2, 3, 4));
    EXPECT_FALSE(excluded);
    EXPECT_EQ(refusal, "");
    EXPECT_EQ(readFailure, "");
    // A zero amount drops the payment from the receipt, but its kind still excludes the table.
    EXPECT_TRUE(Read("<PH><TA>0</TA><PM>9</PM></PH><PH><TA>1</TA><PM>1</PM></PH>").Excluded);
}

TEST_F(ReceiptTable, ANumberOrAnAmountThatCannotBeReadWholeRefusesTheTable) {
    // Many of the whole numbers would wrap into plausible 32-bit values: 4294967297 into 1,
    // 4294967307 into the RN 11. In hundredths, 90071992547409,93 is 2^53 + 1, the first whole
    // number that a double cannot hold. 4294967295 still fits.
    const std::pair<std::string, std::string> cases[] = {
        {"<OL>4294967297</OL>", "TH OL '4294967297' cannot be read as a whole"},
        {"<OL>-5</OL>", "TH OL '-5' cannot be read as a whole"},
        {"<UN>3x</UN>", "TH UN '3x' cannot be read as a whole"},
        {"<VD>1yes</VD>", "TH VD '1yes' cannot be read as a whole"},
        {"<AT><TA>1.234,56</TA><PG>1</PG></AT>", "AT TA '1.234,56' cannot be read as a whole"},
        {"<AT><TA>1e2</TA><PG>1</PG></AT>", "AT TA '1e2' cannot be read as a whole"},
        {"<AT><TA>90071992547409,93</TA><PG>1</PG></AT>", "AT TA '90071992547409,93' cannot be read as a whole"},
        {"<AT><TA>5</TA><PG>4294967298</PG></AT>", "AT PG '4294967298' cannot be read as a whole"},
        {"<AT><TA>5</TA><GT>-4294967297</GT></AT>", "AT GT '-4294967297' cannot be read as a whole"},
        {"<AT><TA>5</TA><PG>1</PG><QU>4294967297</QU><AM>10</AM></AT>", "AT QU '4294967297' is beyond any quantity"},
        {"<AT><TA>5</TA><PG>1</PG><QU>2</QU><AM>2,5x</AM></AT>", "AT AM '2,5x' cannot be read as a whole"},
        {"<PH><TA>5</TA><RN>4294967307</RN><RM>202</RM></PH>", "PH RN '4294967307' cannot be read as a whole"},
        {"<PH><TA>12abc</TA><PM>1</PM></PH>", "PH TA '12abc' cannot be read as a whole"},
        {"<PH><TA>5</TA><PM>1</PM><PF>7-</PF></PH>", "PH PF '7-' cannot be read as a whole"},
        // The first that cannot be read names the table.
        {"<UN>3x</UN><AT><TA>x</TA></AT>", "TH UN '3x' cannot be read as a whole"},
        // What reads whole is no reason, nor is a text that is no number at all and so none given.
        {"<PH><TA>5</TA><PM>cash</PM></PH>", ""},
        {"<OL> 4294967295 </OL><UN>+3</UN><AT><TA> -12,50 </TA><PG>1</PG><GT>-1</GT></AT>", ""},
    };
    for (const auto& [fields, refusal] : cases)
        EXPECT_EQ(Read(fields + "<OL>1</OL>").Refusal, refusal) << fields;
}

// A passing failure of the store is no bad receipt: the table is booked once it reads.
TEST_F(ReceiptTable, ATableThatCannotBeReadToBookItIsNoRefusal) {
    const std::pair<std::string, std::string> cases[] = {
        {"Mappings.Room", "<PH><TA>5</TA><RN>11</RN><RM>101</RM></PH>"},
        {"Pos.Payments", "<PH><TA>5</TA><PM>9</PM></PH>"},
    };
    ASSERT_TRUE(Mappings.CreateRoomMappingTable());
    for (const auto& [table, payment] : cases) {
        SCOPED_TRACE(table);
        Database.Run("ALTER TABLE '" + table + "' RENAME TO Kept");
        Database.Run("CREATE VIEW '" + table + "' AS SELECT * FROM Kept WHERE abs(-9223372036854775808)");
        const TReceiptTable unread = Read("<OL>1</OL><AT><TA>5</TA><PG>1</PG></AT>" + payment);
        // Keeping the two apart lets a caller tell a table worth reading again from one that stays
        // bad.
        EXPECT_NE(unread.ReadFailure, "");
        EXPECT_EQ(unread.Refusal, "");
        Database.Run("DROP VIEW '" + table + "'; ALTER TABLE Kept RENAME TO '" + table + "'");
        EXPECT_EQ(Read("<OL>1</OL><AT><TA>5</TA><PG>1</PG></AT>" + payment).ReadFailure, "");
    }
}

}  // namespace
}  // namespace orvan
