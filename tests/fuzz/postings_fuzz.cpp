// A till's POSTINGS.DAT, through to the postings that its receipts leave in the message store.

#include <cmath>
#include <map>

#include "base/xml/xxml.h"
#include "fuzz/fuzz.h"
#include "orvan/exchange/postings_text.h"
#include "orvan/exchange/receipt_table.h"
#include "postings/pos_posting.h"
#include "postings/posting_command.h"
#include "postings/receipt_items.h"
#include "support/test_instance.h"

namespace orvan::fuzz {
namespace {

struct TPosting {
    int Kind = 0;
    int ResNo = 0;
    int Group = 0;
    TAmount Amount;
};

/// Sums that must come to zero, each but for the precision of a double.
class TBalances {
public:
    // Turnover adds up sizes without their signs, so it keeps growing while Sum returns to zero,
    // and gives the scale for the rounding error.
    void Add(int account, const TAmount& amount) {
        Accounts[account].Sum += amount.ToDouble();
        Accounts[account].Turnover += std::abs(amount.ToDouble());
    }

    bool AreSettled() const {
        // The tolerance grows with the turnover but never falls below 1e-12. Booking 0.1, 0.2 and
        // -0.3 leaves about 5.6e-17 and passes, while a missing cent on a turnover of 1000 is far
        // above the allowed 1e-9.
        constexpr double Precision = 1e-12;
        return std::ranges::all_of(Accounts, [](const auto& account) {
            return std::abs(account.second.Sum) <= Precision * std::max(account.second.Turnover, 1.0);
        });
    }

private:
    struct TAccount {
        double Sum = 0;
        double Turnover = 0;
    };
    std::map<int, TAccount> Accounts;
};

/// The posting engine on a real message store, which delivers nothing.
class THotel : public test::TTestInstance {
public:
    THotel() { Dispatcher.Initialize(); }

    TPosReceipt Read(const XXML& document, const TXmlNode& table) const {
        return ReadReceiptTable(document, table, Mappings, *Engine.GetTables()).Receipt;
    }

    // Books one receipt in a transaction of its own at the given level, and returns what it left
    // in the store. The store is emptied on the way out, so the next call sees only its own
    // postings.
    std::vector<TPosting> Post(const TPosReceipt& receipt, int level) {
        Features = TFeatureSet{.PosPostings = level}.Pack();
        Engine.BeginTransaction();
        Engine.CreatePostings(receipt);
        Require(Engine.CommitTransaction(), "no receipt keeps its file from being stored");
        return TakePostings();
    }

private:
    std::vector<TPosting> TakePostings() {
        std::vector<TPosting> postings;
        // The order matters: CheckReceipt compares two lists of postings pair by pair.
        const auto rows = Database.Read("SELECT MessageID,ResNo,Command FROM Messages ORDER BY Ref");
        Require(rows.Ok(), "the stored messages can be read");
        for (const auto& row : *rows) {
            const TXmlFlags command(row.Text(2));
            Require(command.IsValid(), "a stored command can be read");
            // Error messages must be readable too, but they carry no booking and would upset the
            // sums.
            if (row.Int(0) != TMessageKind::KivError)
                postings.push_back(
                    {row.Int(0), row.Int(1), command.GetInt(key::TransferNumber), GetAmount(command, key::Amount)});
        }
        Require(Dispatcher.GetMessageStore().Clear(), "the store can be emptied");
        return postings;
    }

    TPosPosting Engine{*this};
};

/// Whether a double holds all its amounts to the last digit. Other receipts must only be survived.
bool IsMoney(const TPosReceipt& receipt) {
    // Below 1e9 with four decimals an amount has at most 13 significant digits, and a double keeps
    // 15.
    const auto isMoney = [](const TAmount& amount) {
        return std::abs(amount.ToDouble()) < 1e9 && amount.Decimals <= 4;
    };
    return std::ranges::all_of(TReceiptItems::Of(receipt).GetAmounts(), isMoney) &&
           std::ranges::all_of(receipt.Payments, isMoney, &TPosPaymentItem::Amount);
}

// Outlet postings are summed by transfer number, all others by ResNo. Transfers on the receipt
// count against the guest: 50 transferred to ResNo 7 puts -50 on that account, and postings of 30
// and 20 bring it back to zero.
void CheckSums(const TPosReceipt& receipt, const std::vector<TPosting>& postings) {
    TBalances bills;
    TBalances guests;
    for (const TPosting& posting : postings) {
        if (posting.Kind == TMessageKind::PosPosting)
            bills.Add(posting.Group, posting.Amount);
        else
            guests.Add(posting.ResNo, posting.Amount);
    }
    TAmount paid;
    for (const TPosPaymentItem& payment : receipt.Payments) {
        paid += payment.Amount;
        if (payment.IsGuestTransfer())
            guests.Add(payment.ResNo, -payment.Amount);
    }
    Require(bills.AreSettled(), "a bill of the outlet is paid in full");
    // The guests are compared only if both the payments and the items come to something. Payments
    // of 50 and -50, for example, add up to zero and skip this check.
    if (!paid.IsZero() && !TReceiptItems::Of(receipt).GetTotal().IsZero())
        Require(guests.AreSettled(), "each guest is charged what the till has transferred");
}

// Takes the receipt by value because it is negated at the end.
void CheckReceipt(THotel& hotel, TPosReceipt receipt) {
    std::vector<TPosting> postings;
    // AllPayments must stay last: its postings remain in the variable and are compared below with
    // those of the void, which is booked at the same level.
    for (const int level : {TPosLevel::TransferTotals, TPosLevel::TransferItems, TPosLevel::AllPayments}) {
        postings = hotel.Post(receipt, level);
        // Receipts with other amounts are still posted at each level, and only their sums go
        // unchecked.
        if (IsMoney(receipt))
            CheckSums(receipt, postings);
    }

    const auto takesBack = [](const TPosting& one, const TPosting& other) {
        // Exact comparison is right here, since changing the sign of a double loses nothing. The
        // group is not compared.
        return one.Kind == other.Kind && one.ResNo == other.ResNo && one.Amount.ToDouble() == -other.Amount.ToDouble();
    };
    receipt.Negate();
    // Lists of different length are unequal, so a posting that is missing from the void or added
    // to it is noticed as well.
    Require(std::ranges::equal(hotel.Post(receipt, TPosLevel::AllPayments), postings, takesBack),
            "a void takes back exactly what was booked");
}

}  // namespace

void Examine(std::string_view input) {
    // One instance serves all inputs, which works because each Post leaves the store empty.
    static THotel hotel;
    const auto onTable = [](const XXML& document, const TXmlNode& table) {
        CheckReceipt(hotel, hotel.Read(document, table));
        return true;
    };
    const auto onCorrupted = [](const xstring& text) { Require(!text.empty(), "a report shows what was corrupted"); };
    Require(VisitPostings(input, hotel.Dispatcher.GetSystemEncoding(), {onTable, onCorrupted}), "the walk ends");
}

}  // namespace orvan::fuzz
