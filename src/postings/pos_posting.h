#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "base/log/log.h"
#include "engine/store/messages.h"
#include "model/posting_records.h"
#include "postings/pos_receipt.h"
#include "postings/pos_settings.h"

namespace orvan {

class TInstanceContext;
class TSQLPOS;
class TXmlFlags;

/// The POS posting engine. It turns receipts into posting messages, and holds the settings and the tables by which the
/// automates book them.
///
///     engine.BeginTransaction();
///     for (const TPosReceipt& receipt : receipts)
///         engine.CreatePostings(receipt);
///     if (!engine.CommitTransaction(TInternalValue{"LastPosting#3", "17"}))
///         ... nothing was stored: do it all again later
///
/// A transaction belongs to one thread, and holds no lock between calls; make those calls without the database lock.
/// All else is thread-safe, and never touches an open transaction.
class TPosPosting {
public:
    /// Activates when the database is open.
    explicit TPosPosting(TInstanceContext& instance);

    /// Reads the settings; without `keep` the table object is a new one, which creates the missing tables. Throws,
    /// and leaves the engine inactive, when the database is closed; leaves it inactive when a new table object could
    /// not create the tables. False, with the engine as it was, when a setting cannot be read.
    bool Activate(bool keep);
    void Deactivate();
    bool IsActive() const { return GetTables() != nullptr; }

    /// Those of the last activation, all from one moment.
    TPosSettings GetSettings() const;
    /// Null while inactive.
    std::shared_ptr<const TSQLPOS> GetTables() const;

    /// Spreads the POS postings over the queue clients 1 to `queues`: the slots take them in turn, and a transfer
    /// number chooses a slot.
    void FillBalancerSlots(int kind, int queues);

    // The transaction. Running numbers count the appended messages and are never 0.

    /// Discards what an abandoned transaction has left. The transaction is the engine's own, in memory: it opens no
    /// database transaction, and `CommitTransaction` stores the postings in one.
    void BeginTransaction();

    /// Stores the pending reports and postings together with the value. On false none is stored and nothing reaches
    /// the PMS. Either way the transaction is over.
    [[nodiscard]] bool CommitTransaction(const std::optional<TInternalValue>& value = std::nullopt);

    /// Why the thread's last transaction did not commit, when that was no failure but `FailTransaction`; otherwise
    /// empty.
    const xstring& GetRefusal() const { return Refusal; }

    /// Appends the postings of a receipt: all items once for each guest transfer, each debitor profile and the other
    /// payments, prorated to what each has paid. A receipt that does not add up is reported in the transaction, ahead
    /// of its postings. Returns the running number of the first POS posting, or 0. Throws while inactive.
    uint32_t CreatePostings(const TPosReceipt& receipt);

    /// Appends one charge of `transfer.Total`, without items. With `byExtension`, TransferRoom holds an extension.
    /// Returns its running number, or 0 without a guest, an amount or a client. Throws while inactive.
    uint32_t CreateSimplePosting(const TPosInvoice& transfer, bool byExtension);

    /// Appends one article posting for each entry.
    void CreateArticlePostings(std::span<const TPosArticleItem> entries, bool byExtension);

    /// Appends one posting and returns its running number. POS postings with one `transferNumber` share a queue and are
    /// numbered in their Command. Throws for a kind that is no simple, article or POS posting.
    uint32_t Append(int kind, int client, TXmlFlags command, uint32_t transferNumber, int resNo);

    /// A number that no stored posting has had. The counter is stored before the postings are; when that fails, the
    /// transaction does not commit, and the result may be 0.
    uint32_t GetNewTransferNumber();

    /// Logs why the receipt cannot be posted now. The transaction will not commit, so its source keeps the receipt.
    void FailTransaction(std::string_view reason);

private:
    /// The slots of the balancer's table: a transfer number chooses one, and each holds a queue client.
    static constexpr size_t SlotCount = 16;

    struct TTransaction {
        std::vector<TPostingMessage> Pending;
        /// Stored ahead of the postings.
        std::vector<TNewMessage> Reports;
        uint32_t StoredNumber = 0;  ///< the transfer number that the database has
        uint32_t NewestNumber = 0;  ///< the last one that was handed out
        uint32_t LastTransferNumber = 0;
        int Sequence = 0;
        bool Failed = false;
        xstring Refusal;  ///< the reason that `FailTransaction` was given first
    };

    std::shared_ptr<const TSQLPOS> RequireTables(std::string_view operation) const;
    int GetQueueClient(uint32_t transferNumber) const;
    void ReportError(int client, std::string_view text);

    TInstanceContext& Instance;

    mutable std::mutex Mutex;               // a leaf
    TPosSettings Settings;                  // guarded by Mutex
    std::shared_ptr<const TSQLPOS> Tables;  // guarded by Mutex
    std::array<int, SlotCount> Slots{};     // guarded by Mutex

    // Only for the thread that drives the transaction.
    TTransaction Transaction;
    uint32_t MessageCounter = 0;
    xstring Refusal;
};

/// The instance's posting engine. Throws in the name of `user` when that is missing or inactive.
TPosPosting& RequirePosPosting(TInstanceContext& instance, std::string_view user);

/// Registers "failpost.log", and returns the mask that sends a line there.
TLogMask AddFailureLog(TInstanceContext& instance);

}  // namespace orvan
