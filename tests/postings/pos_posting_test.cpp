/*
 * Runs whole transactions through a posting engine and compares the rows in Messages and the
 * stored settings with what was handed in. The usual path is BeginTransaction, CreatePostings or a
 * sibling call, then CommitTransaction, after which TakeMessages reads the rows and resets the
 * store. Failures are provoked inside SQLite, by triggers that abort a write or views that cannot
 * be read, so the engine meets them on its ordinary paths. Where a test lifts the fault and
 * repeats the transaction, it shows that the failed attempt left neither rows nor a blocked
 * engine.
 */
#include <thread>

#include "base/exception.h"
#include "db/sql_pos.h"
#include "postings/receipt_fixture.h"
#include "support/read_value.h"

namespace orvan::test {
namespace {

using testing::ElementsAre;
using testing::IsEmpty;
using testing::SizeIs;

class PosPosting : public TReceiptFixture {
protected:
    // Gives three messages: the items as 5 and 7, then the payment as -12, which brings the
    // receipt to zero. Several tests count on exactly these three.
    const TPosReceipt CashSale = Receipt({Item("5"), Item("7")}, {Cash("12")});
};

TEST_F(PosPosting, OneTransferNumberKeepsItsQueueAndItsOrder) {
    Engine.FillBalancerSlots(TMessageKind::PosPosting, 3);
    Engine.FillBalancerSlots(TMessageKind::SimplePosting, 9);
    Engine.FillBalancerSlots(TMessageKind::ArticlePosting, 9);
    Engine.BeginTransaction();
    // Number 7 alternates between kinds 22 and 23, so its SQ runs 1, 2, 3 across both and its rows
    // share QueueClient 3. Number 8 comes first with kind 20, which keeps its SQ=x and slot 0, so
    // the later 22 still starts at SQ=1. The numbers 0 and 0xFFFFFFFF are the ends of the range.
    const std::pair<int, uint32_t> postings[] = {{22, 7}, {23, 7}, {20, 8},          {22, 7},
                                                 {22, 8}, {22, 0}, {23, 0xFFFFFFFF}, {21, 9}};
    uint32_t number = 0;
    for (const auto& [kind, transferNumber] : postings)
        EXPECT_EQ(Engine.Append(kind, 1, TXmlFlags("<Flags><SQ>x</SQ></Flags>"), transferNumber, 0), ++number);
    EXPECT_THROW(Engine.Append(TMessageKind::PbxPosting, 1, {}, 0, 0), TMyException);
    ASSERT_TRUE(Engine.CommitTransaction());

    EXPECT_EQ(Stored("Automate,QueueClient"), "33|3\n34|3\n32|0\n33|3\n33|1\n33|0\n34|1\n36|0");
    EXPECT_THAT(TakeMessages(),
                ElementsAre("22 SQ=1", "23 SQ=2", "20 SQ=x", "22 SQ=3", "22 SQ=1", "22 SQ=1", "23 SQ=1", "21 SQ=x"));
}

TEST_F(PosPosting, AnyFailedWriteLeavesNothingAndTheRetryPostsOnce) {
    const TPosReceipt underpaid = Receipt({Item("5")}, {Cash("4")});
    // The underpaid receipt gives a report and two postings, CashSale three more, hence one row of
    // kind 1 and five of kind 22 after a good commit. Seen travels with the same commit and must
    // share its fate.
    const auto attempt = [&] {
        Engine.BeginTransaction();
        Engine.CreatePostings(underpaid);
        Engine.CreatePostings(CashSale);
        return Engine.CommitTransaction(TInternalValue{"Seen", "17"});
    };
    // SQ 3 occurs only in the payment line of CashSale, so the first fault strikes in the second
    // receipt. The others strike the report, the caller's value and the stored transfer number.
    const char* const faults[] = {
        "INSERT ON Messages WHEN NEW.Command LIKE '%<SQ>3<%'",
        "INSERT ON Messages WHEN NEW.MessageID=1",
        "INSERT ON 'Interface.Config' WHEN NEW.Key='Seen'",
        "UPDATE ON 'Interface.Config' WHEN NEW.Key='TransferNumber'",
    };
    for (const char* fault : faults) {
        SCOPED_TRACE(fault);
        Database.Run(Concat("CREATE TRIGGER Fault BEFORE ", fault, " BEGIN SELECT RAISE(ABORT,'refused'); END"));
        EXPECT_FALSE(attempt());
        EXPECT_TRUE(Engine.CommitTransaction()) << "nothing is pending any more";
        EXPECT_EQ(Database.Rows("SELECT count(*) FROM Messages"), "0") << "the discrepancy report neither";
        EXPECT_EQ(Instance.Dispatcher.GetMessageStore().GetMessageOrders(0), 0);
        EXPECT_FALSE(test::Ok(Instance.Config.HasValue("~", "Seen")));

        Database.Run("DROP TRIGGER Fault");
        EXPECT_TRUE(attempt());
        EXPECT_EQ(Database.Rows("SELECT MessageID,count(*) FROM Messages GROUP BY MessageID"), "1|1\n22|5");
        EXPECT_EQ(Instance.Config.GetText("~", "Seen"), "17");
        // TakeMessages leaves this value alone; if it stayed, the HasValue check would fail for
        // the next fault.
        Instance.Config.DeleteValue("~", "Seen");
        TakeMessages();
    }
}

// Booked without them, the receipt would go to the first hotel, or a payment kept from the PMS would reach it.
TEST_F(PosPosting, AnOutletOrPaymentTypeThatCannotBeReadLeavesNothingAndTheRetryPostsOnce) {
    const auto attempt = [&] {
        Engine.BeginTransaction();
        Engine.CreatePostings(CashSale);
        return Engine.CommitTransaction();
    };
    for (const std::string table : {"Pos.Outlets", "Pos.Payments"}) {
        SCOPED_TRACE(table);
        Database.Run("ALTER TABLE '" + table + "' RENAME TO Kept");
        // SQLite's abs raises an integer overflow for the smallest 64-bit integer, so the view can
        // be prepared but fails when read. A missing table would already fail while the statement
        // is prepared.
        Database.Run("CREATE VIEW '" + table + "' AS SELECT * FROM Kept WHERE abs(-9223372036854775808)");
        EXPECT_FALSE(attempt());
        EXPECT_NE(Engine.GetRefusal(), "");
        EXPECT_EQ(Database.Rows("SELECT count(*) FROM Messages"), "0");

        Database.Run("DROP VIEW '" + table + "'; ALTER TABLE Kept RENAME TO '" + table + "'");
        EXPECT_TRUE(attempt());
        EXPECT_THAT(TakeMessages(), SizeIs(3));
    }
}

TEST_F(PosPosting, ALongTransactionStoresItsTransferNumbersAtOnceAndBeforeItsPostings) {
    const auto attempt = [&] {
        Engine.BeginTransaction();
        for (int receipt = 0; receipt < 5; ++receipt)
            Engine.CreatePostings(CashSale);
        return Engine.CommitTransaction();
    };
    // Updates pass only with 2, 6 or 7, while a first INSERT of the key does not fire this
    // trigger. The retry numbers its receipts 2 to 6 and would fail if it stored 3, 4 or 5 on the
    // way. The 7 belongs to the single receipt posted afterwards.
    Database.Run(
        "CREATE TRIGGER Fault BEFORE UPDATE ON 'Interface.Config' WHEN NEW.Key='TransferNumber' AND "
        "CAST(NEW.Value AS INTEGER) NOT IN (2, 6, 7) BEGIN SELECT RAISE(ABORT,'refused'); END");
    EXPECT_FALSE(attempt()) << "1 to 5, and the 5 cannot be stored";
    EXPECT_EQ(Stored("Ref"), "");
    EXPECT_TRUE(attempt()) << "2 to 6, and none between them is stored";
    const TLines messages = Post(CashSale);
    ASSERT_THAT(messages, SizeIs(18));
    for (size_t receipt = 0; receipt < 6; ++receipt)
        EXPECT_EQ(messages[3 * receipt], Concat("22 PR=", receipt + 2, " WP=5 SQ=1"));
}

TEST_F(PosPosting, AnAbandonedTransactionIsDiscardedButItsNumbersAreSpent) {
    Engine.BeginTransaction();
    // Never committed: Post opens a new transaction, whose messages carry PR=2 because this
    // receipt took number 1.
    Engine.CreatePostings(CashSale);
    EXPECT_THAT(Post(CashSale), ElementsAre("22 PR=2 WP=5 SQ=1", "22 PR=2 WP=7 SQ=2", "22 PR=2 WP=-12 PM=1 SQ=3"));
}

TEST_F(PosPosting, ReloadingTheSettingsDoesNotDisturbAnOpenTransaction) {
    // Both texts get the same round number before Activate, so two different texts would mean a
    // half-replaced set of settings. The jthread destructor requests the stop and joins, even when
    // an ASSERT leaves the test early.
    std::jthread reloader([&](const std::stop_token& stop) {
        for (int round = 0; !stop.stop_requested(); ++round) {
            Instance.Config.SetValue("PosPosting", "TemplateMainText", xstring(round));
            Instance.Config.SetValue("PosPosting", "TemplateAdditionalText", xstring(round));
            Engine.Activate(round % 2 == 0);
            std::this_thread::yield();
        }
    });
    Engine.BeginTransaction();
    xstring seen;
    for (int receipt = 0; receipt < 20; ++receipt) {
        Engine.CreatePostings(CashSale);
        // Waits until a reload has changed the text seen at the last receipt, or the loop might
        // finish between two reloads.
        ASSERT_TRUE(Eventually([&] { return Engine.GetSettings().TemplateMainText != seen; }));
        const TPosSettings settings = Engine.GetSettings();
        EXPECT_EQ(settings.TemplateMainText, settings.TemplateAdditionalText);
        seen = settings.TemplateMainText;
    }
    EXPECT_TRUE(Engine.CommitTransaction());
    EXPECT_THAT(TakeMessages(), SizeIs(60));
}

TEST_F(PosPosting, AnInactiveEngineRefusesReceipts) {
    const auto tables = Engine.GetTables();
    Engine.Deactivate();
    EXPECT_THROW(Engine.CreatePostings(CashSale), TMyException);
    EXPECT_THROW(Engine.CreateSimplePosting({}, false), TMyException);
    EXPECT_EQ(Ok(tables->GetShiftDescription(0)), "default Shift") << "a reader keeps its table object";

    Engine.Activate(true);
    EXPECT_TRUE(Engine.IsActive());
    // With the database closed, Activate throws and leaves the engine inactive. Unreadable
    // settings only make it return false, and the engine stays active.
    Database.Close();
    EXPECT_THROW(Engine.Activate(true), TMyException);
    EXPECT_FALSE(Engine.IsActive());
}

TEST_F(PosPosting, UnusableSettingsGetTheirDefaults) {
    // The zeros and the mode 4 are unusable and give way to 1, 99 and CashReduction. The expenses
    // keep their stored 7, 8 and 1, while their mode, not stored here, becomes TaaOnTransfers.
    const std::pair<const char*, const char*> stored[] = {
        {"PosCashPayment", "0"},       {"GratuitiesProductGroup", "0"}, {"GratuitiesAsTAAAlsoInPPL3", "4"},
        {"ExpensesProductGroup", "7"}, {"ExpensesTaxReference", "8"},   {"ExpensesExcludeFromPackage", "1"},
        {"TemplateDebterText", ""},
    };
    for (const auto& [key, value] : stored)
        Instance.Config.SetValue("PosPosting", key, value);
    Engine.Activate(true);

    const TPosSettings settings = Engine.GetSettings();
    const auto fields = [](const TGratuitySettings& of) {
        return std::tuple(of.ProductGroup, of.TaxReference, of.AsTAAAlsoInPPL3, of.ExcludeFromPackage);
    };
    EXPECT_EQ(settings.PosCashPayment, 1);
    EXPECT_EQ(fields(settings.Gratuities), std::tuple(99, 0, TGratuityMode::CashReduction, false));
    EXPECT_EQ(fields(settings.Expenses), std::tuple(7, 8, TGratuityMode::TaaOnTransfers, true));
    EXPECT_EQ(settings.TemplateDebterText, "") << "an emptied template stays empty";
    EXPECT_EQ(settings.TemplateTransferPackageText, "$OD lt. Beleg Nr.: $IN");
}

// Taken for their defaults, they would book in another currency or under another product group.
TEST_F(PosPosting, SettingsThatCannotBeReadLeaveThoseInUse) {
    Instance.Config.SetValue("PosPosting", "LocalAmount", "1");
    Instance.Config.SetValue("PosPosting", "GratuitiesProductGroup", "7");
    ASSERT_TRUE(Engine.Activate(true));
    Database.Run("ALTER TABLE 'Interface.Config' RENAME TO Kept");
    Database.Run("CREATE VIEW 'Interface.Config' AS SELECT * FROM Kept WHERE abs(-9223372036854775808)");
    for (const bool keep : {true, false}) {
        EXPECT_FALSE(Engine.Activate(keep)) << keep;
        const TPosSettings settings = Engine.GetSettings();
        EXPECT_EQ(std::tuple(settings.LocalAmount, settings.Gratuities.ProductGroup), std::tuple(true, 7)) << keep;
        EXPECT_TRUE(Engine.IsActive());
    }
    Database.Run("DROP VIEW 'Interface.Config'; ALTER TABLE Kept RENAME TO 'Interface.Config'");
    EXPECT_TRUE(Engine.Activate(false));
}

TEST_F(PosPosting, SimpleAndArticlePostingsNeedNoReceipt) {
    Instance.InhouseState.WriteExtension(2, "101", {.Extension = "214"});
    const TAmount amount("3,50");
    Engine.BeginTransaction();
    // A result of 0 says that nothing was appended: here the target is missing, in the next call
    // the amount. The first real posting therefore gets 1.
    EXPECT_EQ(Engine.CreateSimplePosting({.Total = amount}, false), 0u);
    EXPECT_EQ(Engine.CreateSimplePosting({.TransferResNo = 5012}, false), 0u);
    EXPECT_EQ(Engine.CreateSimplePosting({.Outlet = 3, .TransferResNo = 5012, .Total = amount}, false), 1u);
    EXPECT_EQ(Engine.CreateSimplePosting({.TransferRoom = "214", .Total = amount}, true), 2u);
    // Judging by the expected rows, the positions are client, extension, article, outlet,
    // reservation and quantity. Outlet 0 appears as OL=0 here, but is left out of a simple
    // posting.
    const TPosArticleItem entries[] = {{1, "214", 17, 3, 77, 2}, {2, "215", 18, 0, 0, -1}};
    Engine.CreateArticlePostings(entries, true);
    EXPECT_THAT(Stored("Ref"), IsEmpty());
    ASSERT_TRUE(Engine.CommitTransaction());

    EXPECT_EQ(Stored("Client,ResNo"), "1|5012\n2|0\n1|77\n2|0");
    EXPECT_THAT(TakeMessages(), ElementsAre("20 RN=5012 RM= OL=3 WP=3,50", "20 EX=214 WP=3,50",
                                            "21 EX=214 OL=3 AN=17 QU=2", "21 EX=215 OL=0 AN=18 QU=-1"));
}

TEST_F(PosPosting, AReceiptCostsTheSameInALargeFile) {
    const auto costPerReceipt = [&](int receipts) {
        const int cost = Database.Cost([&] {
            Engine.BeginTransaction();
            for (int receipt = 0; receipt < receipts; ++receipt)
                Engine.CreatePostings(CashSale);
            EXPECT_TRUE(Engine.CommitTransaction());
        });
        return cost / receipts;
    };
    // The small run goes first, so the large one starts on a fuller table. A scan of Messages per
    // receipt would push its average above this one.
    const int small = costPerReceipt(10);
    EXPECT_LE(costPerReceipt(300), small);
}

}  // namespace
}  // namespace orvan::test
