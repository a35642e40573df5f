/*
 * Checks how a receipt is split into postings, from the arithmetic up to the stored messages.
 * Prorate divides a target among amounts; the engine uses such shares when several groups of
 * payments settle the same items, and books the payments of cash and debitor groups against them
 * with the opposite sign. The tests on TReceiptFixture post whole receipts and compare the lines.
 * The last one does so with random receipts, checking sums to the cent instead of fixed texts.
 */
#include <map>
#include <random>

#include "postings/posting_command.h"
#include "postings/proration.h"
#include "postings/receipt_fixture.h"
#include "support/read_value.h"

namespace orvan::test {
namespace {

using testing::ElementsAre;
using testing::EndsWith;
using testing::IsEmpty;
using testing::StartsWith;

using Receipts = TReceiptFixture;

TEST(Proration, RoundsToTheReceiptsDecimalsAndLeavesTheRestToTheLast) {
    const struct {
        xstring Amounts, Target, Shares;
    } cases[] = {
        {"10,00 20,00", "27,00", "9,00 18,00"},
        {"10,00 10,00 10,00", "20,00", "6,67 6,67 6,66"},
        {"10 10 10", "20", "7 7 6"},
        {"10 10 10", "20,0", "6,7 6,7 6,6"},
        {"1,25 0,75", "1,00", "0,62 0,38"},                       // a tie goes to the even digit
        {"1,00 1,00 1,00 0,01", "0,02", "0,01 0,01 0,01 -0,01"},  // the rest may change its sign
        {"0,10 0,20 0,001", "0,3", "0,100 0,199 0,001"},
        {"1,00 2,00 0,01", "0,30", "0,10 0,20 0,00"},  // and is never "-0,00"
        {"30,00 -10,00", "-5,00", "-7,50 2,50"},
    };
    // A share is amount times target divided by total, rounded to the most decimals found among
    // the amounts and the target; the last share is the target less the others. For 10,00 three
    // times and 20,00 that is 6,67 twice, then 6,66. With "20,0" and whole amounts one decimal is
    // kept: 6,7 twice, then 6,6.
    for (const auto& [text, target, expected] : cases) {
        std::vector<TAmount> amounts;
        TAmount total;
        for (const xstring& amount : text.Split(" "))
            total += amounts.emplace_back(amount);
        std::vector<xstring> shares;
        for (const TAmount& share : Prorate(amounts, total, TAmount(target)))
            shares.push_back(share.Format(true));
        EXPECT_EQ(Join(shares, " "), expected);
    }
}

TEST(Proration, TheSharesOfAmountsOfFifteenDigitsAddUpToTheTargetToTheCent) {
    const char* const items[] = {"809470622820,31", "553376952142,43", "816795634811,93", "708393883551,80",
                                 "713607454175,78", "803124489002,27", "617014338871,31", "765938476472,56",
                                 "693626991055,31", "714680494479,81", "824623061460,81", "822212008261,46"};
    std::vector<TAmount> amounts;
    TAmount total;
    for (const char* item : items)
        total += amounts.emplace_back(*TAmount::Parse(item));
    // The first target is the exact total, the second a cent less, the third half of it. In cents,
    // the first item times the first target is about 7 times 10 to the 28th, beyond 64-bit
    // integers and the exact range of a double, so a plain product would lose the cents.
    for (const char* target : {"8842864407105,78", "8842864407105,77", "4421432203552,89", "0,01", "-1234567,89"}) {
        TAmount sum;
        for (const TAmount& share : Prorate(amounts, total, *TAmount::Parse(target))) {
            EXPECT_TRUE(share.IsExact()) << target;
            sum += share;
        }
        EXPECT_TRUE(sum.IsExact()) << target;
        EXPECT_EQ(sum.Format(true), target);
    }
}

TEST(RevenueItem, TheSignOfAQuantityMovesToThePrice) {
    TPosRevenueItem item;
    // The quantity is rounded to 3 and kept positive, while the price takes the minus, so the
    // product keeps its sign.
    EXPECT_TRUE(item.SetUnits(TAmount("-2,6"), TAmount("3.50")));
    EXPECT_EQ(item.Quantity, 3);
    EXPECT_EQ(item.SingleAmount.Format(), "-3.50");
    // A quantity that no int holds is no quantity at all, and leaves the line as it was.
    EXPECT_FALSE(item.SetUnits(TAmount("4294967297"), TAmount("10")));
    EXPECT_FALSE(item.SetUnits(TAmount("-2147483649"), TAmount("10")));
    EXPECT_EQ(item.Quantity, 3);
    EXPECT_EQ(item.SingleAmount.Format(), "-3.50");
}

TEST_F(Receipts, EveryFieldReachesItsKey) {
    // The numbers differ from field to field so that a mixed-up key shows. Items of 7.50, 0,50, 9,
    // 1,0 and 2 add up to the payment of 20,00, so the first posting needs no proration.
    TPosReceipt receipt{.Invoice = {.Outlet = 1,
                                    .TlNumber = 2,
                                    .User = 3,
                                    .Shift = 4,
                                    .Check = 5,
                                    .Transaction = -2,
                                    .Table = "t",
                                    .ArText = "a",
                                    .Invoice = "i",
                                    .OutletDescription = "o",
                                    .UserDescription = "u",
                                    .PostingText = "p",
                                    .Gratuity = TAmount("1,0"),
                                    .Expenses = TAmount("2"),
                                    .Creation = xtime(600),
                                    .CtTime = xtime(-700)},
                        .Revenues = {{.ProductGroup = 11,
                                      .TaxClassification = 12,
                                      .MgNumber = 13,
                                      .User = 14,
                                      .Outlet = 15,
                                      .Article = 16,
                                      .Shift = 17,
                                      .Taa = 18,
                                      .Quantity = 3,
                                      .Text = "Fish & <Chips> &#",
                                      .AdditionalInfo = "x",
                                      .TotalAmount = TAmount("7.50"),
                                      .SingleAmount = TAmount("2.50")}},
                        .Gratuities = {{.IsGratuity = true, .User = 21, .Outlet = 22, .Amount = TAmount("0,50")},
                                       {.Text = "taxi", .Amount = TAmount("9")}},
                        .Payments = {{.Payment = 31,
                                      .SubPayment = 32,
                                      .User = 33,
                                      .Outlet = 34,
                                      .Profile = 35,
                                      .VoucherLeistRef = 36,
                                      .Amount = TAmount("20,00")}}};
    // Common to all six lines. User, outlet and shift are not, because an item's or payment's own
    // value replaces the header's: the first gratuity has UN=21 and OL=22, while "taxi" names
    // neither and gets 3 and 1.
    const std::string texts = " CK=5 TR=4294967294 TB=t AR=a IN=i OD=o UD=u";
    const std::string rest = texts + " TS=600 CT=-700 PR=1";
    EXPECT_THAT(Post(receipt),
                ElementsAre("22 PF=35 TL=2" + rest +
                                " UN=14 OL=15 SF=17 TA=18 PG=11 TX=12 MG=13 AN=16 AI=x AM=2,50 QU=3"
                                " WP=7,50 PT=Fish & <Chips> &# SQ=1",
                            "22 PF=35 TL=2 SF=4" + rest + " GT=1 UN=21 OL=22 WP=0,50 PT=p SQ=2",
                            "22 PF=35 OL=1 TL=2 UN=3 SF=4" + rest + " XP=1 WP=9 PT=taxi SQ=3",
                            "22 PF=35 OL=1 TL=2 UN=3 SF=4" + rest + " GT=1 WP=1,0 SQ=4",
                            "22 PF=35 OL=1 TL=2 UN=3 SF=4" + rest + " XP=1 WP=2 SQ=5",
                            "22 PF=35 TL=2 SF=4" + rest + " UN=33 OL=34 WP=-20,00 PM=31 SP=32 VR=36 SQ=6"));

    // A guest's postings all carry the header's text, and a prorated line is no longer a number of pieces.
    receipt.Payments = {{.ResNo = 7, .Room = "101", .Amount = TAmount("10,00")}, Cash("10,00")};
    const TLines lines = Post(receipt);
    ASSERT_EQ(lines.size(), 11u);
    EXPECT_THAT(lines[0], EndsWith(" AN=16 AI=x WP=3,75 PT=Fish & <Chips> &# SQ=1"));
    EXPECT_EQ(lines[4], "23 RN=7 RM=101 OL=1 TL=2 UN=3 SF=4" + texts + " PT=p TS=600 CT=-700 PR=1 XP=1 WP=1,00 SQ=5");
}

TEST_F(Receipts, EachGroupOfPaymentsGetsItsShareOfEveryItem) {
    // Payments are grouped by guest, by debitor profile and as cash, and each group gets its own
    // PR. Profile 5 pays 3,00 and 1,00, so its share of the items is 4,00 of 30,00: 1,33 and 2,67,
    // followed by both payments. The guest's lines have no payment against them. Across the groups
    // the first item still adds up to 10,00: 6,67 + 1,33 + 1,33 + 0,67.
    const TPosReceipt receipt =
        Receipt({Item("10,00"), Item("20,00")},
                {Cash("2,00"), Debitor("3,00", 5), Transfer("20,00", 7), Debitor("4,00", 6), Debitor("1,00", 5)});
    EXPECT_THAT(Post(receipt),
                ElementsAre("23 RN=7 PR=1 WP=6,67 SQ=1", "23 RN=7 PR=1 WP=13,33 SQ=2",  //
                            "22 PF=5 PR=2 WP=1,33 SQ=1", "22 PF=5 PR=2 WP=2,67 SQ=2", "22 PF=5 PR=2 WP=-3,00 PM=4 SQ=3",
                            "22 PF=5 PR=2 WP=-1,00 PM=4 SQ=4", "22 PF=6 PR=3 WP=1,33 SQ=1", "22 PF=6 PR=3 WP=2,67 SQ=2",
                            "22 PF=6 PR=3 WP=-4,00 PM=4 SQ=3", "22 PR=4 WP=0,67 SQ=1", "22 PR=4 WP=1,33 SQ=2",
                            "22 PR=4 WP=-2,00 PM=1 SQ=3"));
    // The lower levels reduce the same receipt step by step: level 2 keeps only the guest's lines,
    // level 1 one simple posting of the transferred sum, level 0 nothing.
    SetLevel(2);
    EXPECT_THAT(Post(receipt), ElementsAre("23 RN=7 PR=1 WP=6,67 SQ=1", "23 RN=7 PR=1 WP=13,33 SQ=2"));
    SetLevel(1);
    EXPECT_THAT(Post(receipt), ElementsAre("20 RN=7 WP=20,00"));
    SetLevel(0);
    EXPECT_THAT(Post(receipt), IsEmpty());
}

TEST_F(Receipts, SidesThatAreMissingOrSumToZero) {
    // The 0 marks type 9 as not posted. In "an unposted payment" its 4 is left out, so the item of
    // 10 is prorated to the remaining 6.
    Database.Run("INSERT INTO 'Pos.Payments' VALUES (9,0,'on the house')");
    // The amounts 0,1 and 0,2 less 0,3 do not give zero in binary floating point, so that case
    // shows that the zero test works on decimal values. The lines with PX=1 carry the payments'
    // own amounts instead of shares: a guest gets 50, and the same 50 is taken from the cash side
    // or the other guest, which leaves a sum of zero.
    const struct {
        const char* What;
        int Level;
        TPosReceipt Receipt;
        TLines Messages;
    } cases[] = {
        {"no payments", 3, Receipt({Item("5")}, {}), {}},
        {"no items", 3, Receipt({}, {Cash("5"), Transfer("5", 7)}), {}},
        {"items that cancel",
         3,
         Receipt({Item("0,1"), Item("0,2"), Item("-0,3")}, {Transfer("5", 7)}),
         {"22 PR=1 WP=0,1 SQ=1", "22 PR=1 WP=0,2 SQ=2", "22 PR=1 WP=-0,3 SQ=3"}},
        {"both cancel",
         3,
         Receipt({Item("5"), Item("-5")}, {Cash("2"), Cash("-2", 2)}),
         {"22 PR=1 WP=5 SQ=1", "22 PR=1 WP=-5 SQ=2", "22 PR=1 WP=-2 PM=1 SQ=3", "22 PR=1 WP=2 PM=2 SQ=4"}},
        {"cash paid out to a guest",
         3,
         Receipt({Item("50")}, {Transfer("50", 7), Cash("-50")}),
         {"23 PR=1 PX=1 WP=50 RN=7 SQ=1", "22 PR=1 PX=1 WP=-50 SQ=2", "22 PR=1 WP=50 PM=1 SQ=3"}},
        {"the same below level 3", 2, Receipt({Item("50")}, {Transfer("50", 7), Cash("-50")}), {}},
        {"from guest to guest",
         2,
         Receipt({}, {Transfer("50", 11), Transfer("-50", 22)}),
         {"23 PR=1 PX=1 WP=50 RN=11 SQ=1", "23 PR=1 PX=1 WP=-50 RN=22 SQ=2"}},
        {"from a debitor to a guest",
         3,
         Receipt({Item("50")}, {Transfer("50", 7), Debitor("-50", 5)}),
         {"22 PF=5 PR=1 WP=-50 SQ=1", "22 PF=5 PR=1 WP=50 PM=4 SQ=2", "23 RN=7 PR=2 WP=50 SQ=1"}},
        {"an unposted payment",
         3,
         Receipt({Item("10")}, {Cash("4", 9), Cash("6")}),
         {"22 PR=1 WP=6 SQ=1", "22 PR=1 WP=-6 PM=1 SQ=2"}},
        {"one behind a zero payment",
         3,
         Receipt({Item("10")}, {Cash("0"), Cash("10", 9)}),
         {"22 PR=1 WP=10 SQ=1", "22 PR=1 WP=-10 PM=9 SQ=2"}},
    };
    for (const auto& [what, level, receipt, messages] : cases) {
        SetLevel(level);
        EXPECT_EQ(Post(receipt), messages) << what;
    }
}

TEST_F(Receipts, ADiscrepancyIsReportedWhenSomethingWasPosted) {
    TPosReceipt receipt = Receipt({Item("30,00")}, {Cash("27,00")});
    const std::string report =
        "1 EM=An invoice mirror with discrepancy between payments total (27,00) and sum of invoice items (30,00) was "
        "taken over by prorating the items.";
    // The item is booked at the 27,00 that was paid, and the report comes before the postings it
    // explains.
    EXPECT_THAT(Post(receipt), ElementsAre(report, "22 PR=1 WP=27,00 SQ=1", StartsWith("22 PR=1 WP=-27,00")));
    receipt.Invoice.Check = 815;
    EXPECT_EQ(Post(receipt).at(0), report + " Check: 815");
    // The check number is still set, but the report names only one reference and prefers the
    // invoice.
    receipt.Invoice.Invoice = "4711";
    EXPECT_EQ(Post(receipt).at(0), report + " Invoice: 4711");
    // Level 2 posts only for guests, and this receipt has none. As nothing is booked, the
    // discrepancy is not reported either.
    SetLevel(2);
    EXPECT_THAT(Post(receipt), IsEmpty());
}

TEST_F(Receipts, TheClientIsTheHotelsThenTheGuestsThenTheOutletsThenTheFirst) {
    // The second column is Disabled, so client 5 is out of use from the start and its outlet 50
    // must lead to client 1 instead.
    Database.Run("INSERT INTO 'Interface.Clients' VALUES (2,0),(3,0),(4,0),(5,1)");
    Database.Run("INSERT INTO 'Pos.Outlets' VALUES (2,20,''),(5,50,'of a disabled client')");
    Instance.InhouseState.StoreCheckIn(3, "301", 7, 0);
    Instance.InhouseState.WriteRoom(4, "401", 0, true);
    // Each case removes the source that decided the one before. Hotel 9 wins as given; without it,
    // reservation 7 leads to client 3; the unknown reservation 8 leaves room 401 with client 4;
    // with room 999 unknown as well, outlet 20 gives client 2. Outlet 60 is not listed, so the
    // first client remains.
    const struct {
        int Hotel, Outlet, ResNo;
        xstring Room;
        std::string Client;
    } cases[] = {
        {9, 20, 7, "401", "9"}, {0, 20, 7, "401", "3"}, {0, 20, 8, "401", "4"}, {0, 20, 8, "999", "2"},
        {9, 20, 0, "", "9"},    {0, 20, 0, "", "2"},    {0, 50, 0, "", "1"},    {0, 60, 0, "", "1"},
    };
    for (const auto& [hotel, outlet, resNo, room, client] : cases) {
        TPosReceipt receipt = Receipt({Item("5")}, {{.ResNo = resNo, .Room = room, .Amount = TAmount("5")}});
        receipt.Invoice = {.Outlet = outlet, .Hotel = hotel};
        Commit(receipt);
        // DISTINCT must leave a single row, so this also shows that all messages of a receipt go
        // to the same client.
        EXPECT_EQ(Stored("DISTINCT Client,ResNo"), Concat(client, '|', resNo));
        TakeMessages();
    }

    Database.Run("UPDATE 'Interface.Clients' SET Disabled=1");
    Engine.BeginTransaction();
    // CreatePostings does not throw here; the failure comes out only as the result of the commit.
    Engine.CreatePostings(Receipt({Item("5")}, {Cash("2"), Transfer("2", 8)}));
    EXPECT_FALSE(Engine.CommitTransaction()) << "without a client the source must keep the receipt";
    EXPECT_THAT(TakeMessages(), IsEmpty());
}

TEST_F(Receipts, EveryBillComesOutToTheCentAndAVoidTakesItBackExactly) {
    // The fixed seed gives the same random sequence in every run, so a failing round can be
    // repeated.
    std::mt19937 random(1);
    const auto cents = [&](int from, int to) { return std::uniform_int_distribution(from, to)(random); };
    const auto text = [](int amount) { return TAmount(amount / 100.0, 2).Format(); };
    const auto post = [&](const TPosReceipt& receipt) {
        Commit(receipt);
        std::vector<std::pair<int, int>> postings;  // reservation and cents
        for (const auto& row : test::Ok(Database.Read("SELECT ResNo,Command FROM Messages ORDER BY Ref"))) {
            xstring amount = TXmlFlags(row.Text(1)).Get(key::Amount);
            EXPECT_TRUE(amount.Matches("^-?\\d+,\\d\\d$")) << amount;
            // Removing the comma yields cents, "12,34" becoming 1234, which is right only with
            // exactly two decimals; hence the pattern check before it.
            postings.emplace_back(row.Int(0), amount.ReplaceAll(",", "").ToNumber<int>());
        }
        TakeMessages();
        return postings;
    };

    for (int round = 0; round < 100; ++round) {
        TPosReceipt receipt = Receipt({Item("500,00")}, {});
        // Stays positive: at most eight lines of at least -50,00 can lower 500,00 to 100,00. The
        // guests take at most a half and a third of it, so at least a sixth is left for cash.
        int open = 50'000;
        for (int line = cents(0, 8); line > 0; --line) {
            const int amount = cents(-5'000, 999'999);
            receipt.Revenues.push_back(Item(text(amount)));
            open += amount;
        }
        // Bill 0 is the cash group, whose items and payment must cancel out. The bills of 11 and
        // 22 must equal what each guest was charged.
        const std::map<int, int> bills{{0, 0}, {11, cents(1, open / 2)}, {22, cents(1, open / 3)}};
        receipt.Payments = {Transfer(text(bills.at(11)), 11), Cash(text(open - bills.at(11) - bills.at(22))),
                            Transfer(text(bills.at(22)), 22)};

        auto postings = post(receipt);
        std::map<int, int> sums;
        // Adds the amount and leaves its negative in postings, which thereby become the lines
        // expected from the void.
        for (auto& [resNo, amount] : postings)
            sums[resNo] += std::exchange(amount, -amount);
        ASSERT_EQ(sums, bills);
        receipt.Negate();
        // Compares line by line, not only the sums: shares must round alike for both signs, and
        // the groups must keep their order when the amounts are negative.
        ASSERT_EQ(post(receipt), postings);
    }
}

}  // namespace
}  // namespace orvan::test
