/*
 * Builds receipts from short amounts and posts them through a real engine into a test database, so
 * that a test can compare the result as plain lines. Post commits one receipt and takes its
 * messages; Commit and Stored serve tests that want to look at the rows before they are forgotten.
 */
#pragma once

#include <gmock/gmock.h>

#include <string>
#include <vector>

#include "postings/pos_posting.h"
#include "support/read_value.h"
#include "support/test_instance.h"

namespace orvan::test {

inline TPosRevenueItem Item(std::string_view amount) {
    return {.TotalAmount = TAmount(amount)};
}

inline TPosPaymentItem Cash(std::string_view amount, int payment = 1) {
    return {.Payment = payment, .Amount = TAmount(amount)};
}

inline TPosPaymentItem Debitor(std::string_view amount, int profile) {
    return {.Payment = 4, .Profile = profile, .Amount = TAmount(amount)};
}

// Names no payment type: the reservation number alone makes it a guest's payment.
inline TPosPaymentItem Transfer(std::string_view amount, int resNo) {
    return {.ResNo = resNo, .Amount = TAmount(amount)};
}

inline TPosReceipt Receipt(std::vector<TPosRevenueItem> items, std::vector<TPosPaymentItem> payments) {
    return {.Revenues = std::move(items), .Payments = std::move(payments)};
}

/// A posting engine at level 3 on a real message store, which delivers nothing.
class TReceiptFixture : public testing::Test {
protected:
    using TLines = std::vector<std::string>;

    TReceiptFixture() {
        SetLevel(3);
        Instance.Dispatcher.Initialize();
    }

    // May be called between two receipts; the engine posts the next one at the new level.
    void SetLevel(int level) { Instance.Features = TFeatureSet{.PosPostings = level}.Pack(); }

    /// The stored messages as "kind KEY=value ...", which are then forgotten along with the transfer numbers.
    TLines TakeMessages() {
        TLines lines;
        for (const auto& row : test::Ok(Database.Read("SELECT MessageID,Command FROM Messages ORDER BY Ref"))) {
            const TXmlFlags command(row.Text(1));
            std::string& line = lines.emplace_back(row.Text(0));
            for (const TXmlNode* field : command.Children(command.Find("", "Flags")))
                line += Concat(' ', field->GetName(), '=', command.Get(field));
        }
        EXPECT_TRUE(Instance.Dispatcher.GetMessageStore().Clear());
        // Without this the next receipt would continue the count; with it, expected lines can
        // start again at PR=1.
        Instance.Config.DeleteValue("~", "TransferNumber");
        return lines;
    }

    void Commit(const TPosReceipt& receipt) {
        Engine.BeginTransaction();
        Engine.CreatePostings(receipt);
        EXPECT_TRUE(Engine.CommitTransaction());
    }

    TLines Post(const TPosReceipt& receipt) {
        Commit(receipt);
        return TakeMessages();
    }

    // Leaves the rows in place. Columns are parted by "|" and rows by a line break.
    std::string Stored(std::string_view columns) {
        return Database.Rows(Concat("SELECT ", columns, " FROM Messages ORDER BY Ref"));
    }

    // The order matters: Database refers into Instance and Engine is built on it, so Instance must
    // be constructed first and destroyed last.
    TTestInstance Instance;
    TTestDatabase& Database = Instance.Database;
    TPosPosting Engine{Instance};
};

}  // namespace orvan::test
