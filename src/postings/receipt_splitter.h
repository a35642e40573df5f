#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "postings/receipt_items.h"

namespace orvan {

class TInstanceContext;
class TPosPosting;
class TSQLPOS;

/// Splits one receipt into groups of payments, and appends the postings of each group to the engine's transaction.
/// It lives for that one call, so the whole receipt sees one posting level.
class TReceiptSplitter {
public:
    TReceiptSplitter(TPosPosting& engine, TInstanceContext& instance, const TSQLPOS& tables,
                     const TPosInvoice& invoice);

    /// Returns the running number of the first POS posting, or 0.
    uint32_t Split(const TReceiptItems& items, std::vector<TPosPaymentItem> payments);

    /// Posts the header's transfer as one amount. Returns its running number, or 0.
    uint32_t PostWithoutItems(bool byExtension);

private:
    using TPayments = std::vector<TPosPaymentItem>;

    /// What the postings of one transfer number have in common.
    struct TGroup {
        int Client = 0;
        uint32_t TransferNumber = 0;
        TXmlFlags Header;
    };

    void CreateTransfer(const TPosPaymentItem& transfer, const TReceiptItems& items);
    void CreateNonTransfers(TReceiptItems items, TPayments payments);
    void CreateNonTransfersForPayment(int profile, const TReceiptItems& items, TPayments payments);
    void PostNonTransferGroup(int client, int profile, const TReceiptItems& items, TPayments payments);

    /// Posts the guest transfers and takes them out of the list.
    void TakeTransfers(TPayments& payments, const TReceiptItems& items);
    TAmount TakeExchanges(const TGroup& group, TPayments& payments);
    void DropUnpostedPayments(TPayments& payments) const;

    TGroup OpenGroup(int client, TXmlFlags header);
    void Append(const TGroup& group, int kind, TXmlFlags command, int resNo = 0);

    // When there is no client at all, each gives 0 and fails the transaction.
    int FindClient() const;
    int FindGuestClient(int resNo, const xstring& room, bool byExtension = false) const;

    TPosPosting& Engine;
    TInstanceContext& Instance;
    const TSQLPOS& Tables;
    const TPosInvoice& Invoice;
    const int Level;
    uint32_t FirstPosting = 0;
};

/// True for a receipt whose items ask for money that none of its payments gives: a payment that names neither a method
/// nor a guest is none. Such a receipt has nothing that its items could be booked against.
bool LacksPayment(const TPosReceipt& receipt);

/// True for a receipt whose payments give money that none of its items asks for: an item without a product group is
/// none. Such payments, a transfer to a guest among them, would be taken for an exchange of payments and be lost.
bool LacksItems(const TPosReceipt& receipt);

/// What to tell the PMS of a receipt whose payments differ from its items; nothing when they agree, or when either
/// sum is zero.
std::optional<xstring> DescribeDiscrepancy(const TPosReceipt& receipt);

}  // namespace orvan
