/*
 * Books a receipt by setting its payments against its items. Split first takes out the transfers
 * to guests and, as far as the posting level asks for it, charges them to the guests. The
 * remaining payments are grouped by profile, and a group posts the items scaled to what it paid,
 * then its payments with the opposite sign. A side that sums to zero is never scaled. The payment
 * list shrinks from step to step, so their order matters. A client of 0 ends a branch without
 * postings. The free functions at the end examine a receipt without posting.
 */
#include "postings/receipt_splitter.h"

#include <algorithm>

#include "base/text/xstream.h"
#include "db/sql_generic.h"
#include "db/sql_inhouse_state.h"
#include "db/sql_pos.h"
#include "engine/context.h"
#include "postings/pos_posting.h"
#include "postings/posting_command.h"

namespace orvan {
namespace {

/// The type of the payments in "Pos.Payments" that the PMS is not told about.
constexpr int UnpostedPaymentType = 0;

TAmount SumOf(std::span<const TPosPaymentItem> payments) {
    TAmount sum;
    for (const TPosPaymentItem& payment : payments)
        sum += payment.Amount;
    return sum;
}

// Not the same as a sum other than zero: payments of 10 and -10 sum to zero and still have an
// amount. An empty list has none.
bool HasAmount(std::span<const TPosPaymentItem> payments) {
    return !std::ranges::all_of(payments, &TAmount::IsZero, &TPosPaymentItem::Amount);
}

bool HasAmount(const TReceiptItems& items) {
    return !std::ranges::all_of(items.GetAmounts(), &TAmount::IsZero);
}

/// Moves the matching payments into a list of their own. Both lists keep their order.
std::vector<TPosPaymentItem> Extract(std::vector<TPosPaymentItem>& payments, const auto& matches) {
    std::vector<TPosPaymentItem> taken;
    // The test runs twice over the list and has to answer alike both times, or a payment would be
    // lost or doubled.
    std::ranges::copy_if(payments, std::back_inserter(taken), matches);
    std::erase_if(payments, matches);
    return taken;
}

std::vector<TPosPaymentItem> ExtractTransfers(std::vector<TPosPaymentItem>& payments) {
    return Extract(payments, std::mem_fn(&TPosPaymentItem::IsGuestTransfer));
}

// A guest transfer does not open a group for a profile, even if it names one.
bool IsDebitorPayment(const TPosPaymentItem& payment) {
    return !payment.IsGuestTransfer() && payment.Profile != 0;
}

TXmlFlags MakeExchangeCommand(TXmlFlags command, const TAmount& amount) {
    SetFlag(command, key::PaymentExchange);
    SetAmount(command, key::Amount, amount);
    return command;
}

TXmlFlags MakePaymentCommand(TXmlFlags command, const TPosPaymentItem& payment) {
    SetIfGiven(command, key::User, payment.User);
    SetIfGiven(command, key::Outlet, payment.Outlet);
    // Payments stand against the items, so 30 paid is sent as -30. A zero is left out rather than
    // sent.
    if (!payment.Amount.IsZero())
        SetAmount(command, key::Amount, -payment.Amount);
    SetIfGiven(command, key::Payment, payment.Payment);
    SetIfGiven(command, key::SubPayment, payment.SubPayment);
    SetIfGiven(command, key::Voucher, payment.VoucherLeistRef);
    return command;
}

}  // namespace

// Engine, Instance, Tables and Invoice are kept as references and have to outlive the splitter;
// the level is read once and copied.
TReceiptSplitter::TReceiptSplitter(TPosPosting& engine, TInstanceContext& instance, const TSQLPOS& tables,
                                   const TPosInvoice& invoice)
    : Engine(engine), Instance(instance), Tables(tables), Invoice(invoice), Level(instance.GetFeatures().PosPostings) {}

uint32_t TReceiptSplitter::Split(const TReceiptItems& items, TPayments payments) {
    TakeTransfers(payments, items);
    CreateNonTransfers(items, std::move(payments));
    // Still 0 if nothing went through Append. Transfers posted as totals go to the engine directly
    // and do not count.
    return FirstPosting;
}

uint32_t TReceiptSplitter::PostWithoutItems(bool byExtension) {
    const int resNo = Invoice.TransferResNo;
    if ((resNo == 0 && Invoice.TransferRoom.empty()) || Invoice.Total.IsZero())
        return 0;
    const int client = FindGuestClient(resNo, Invoice.TransferRoom, byExtension);
    if (client == 0)
        return 0;

    TXmlFlags command;
    SetIfGiven(command, key::ResNo, resNo);
    // With `byExtension`, TransferRoom holds an extension and not a room, here as in the search
    // for the client.
    command.Add(byExtension ? key::Extension : key::Room, Invoice.TransferRoom);
    AddHeaderKeys(command, Invoice, true);
    SetAmount(command, key::Amount, Invoice.Total);
    return Engine.Append(TMessageKind::SimplePosting, client, std::move(command), 0, resNo);
}

void TReceiptSplitter::TakeTransfers(TPayments& payments, const TReceiptItems& items) {
    // Where one side sums to zero there is nothing to prorate, and a transfer can only be an exchange of payments.
    if (items.GetTotal().IsZero() || SumOf(payments).IsZero())
        return;
    // The transfers leave `payments` even if CreateTransfer posts nothing for them. Otherwise they
    // would later be counted in a group's sum and taken for exchanges.
    for (const TPosPaymentItem& transfer : ExtractTransfers(payments))
        CreateTransfer(transfer, items);
}

void TReceiptSplitter::CreateTransfer(const TPosPaymentItem& transfer, const TReceiptItems& items) {
    const int client = FindGuestClient(transfer.ResNo, transfer.Room);
    if (client == 0)
        return;

    TXmlFlags header;
    SetIfGiven(header, key::ResNo, transfer.ResNo);
    SetIfGiven(header, key::Room, transfer.Room);
    AddHeaderKeys(header, Invoice, true);

    // Items of 10 and 20 with a transfer of 15 give the guest two postings of 5 and 10 under one
    // transfer number, or a single posting of 15 at the level of totals. Below that level nothing
    // is posted.
    if (Level >= TPosLevel::TransferItems) {
        const TGroup group = OpenGroup(client, std::move(header));
        for (TXmlFlags& command : MakeItemCommands(group.Header, items, transfer.Amount, {}))
            Append(group, TMessageKind::PosGuestPosting, std::move(command), transfer.ResNo);
    } else if (Level == TPosLevel::TransferTotals && !transfer.Amount.IsZero()) {
        SetAmount(header, key::Amount, transfer.Amount);
        Engine.Append(TMessageKind::SimplePosting, client, std::move(header), 0, transfer.ResNo);
    }
}

void TReceiptSplitter::CreateNonTransfers(TReceiptItems items, TPayments payments) {
    if (Level < TPosLevel::AllPayments) {
        // All that can be left to post is money that moves from one guest to another.
        if (!std::ranges::all_of(payments, &TPosPaymentItem::IsGuestTransfer))
            return;
        items.Revenues = {};
        items.Gratuities = {};
    }

    // Searches from the start each time, because Extract has changed the list. It ends since every
    // pass removes at least the payment it found. Payments of 10 for profile 7, 5 without a
    // profile, 20 for profile 9 and 3 for profile 7 make three groups: 10 and 3, then 20, and
    // after the loop 5.
    for (auto debitor = std::ranges::find_if(payments, IsDebitorPayment); debitor != payments.end();
         debitor = std::ranges::find_if(payments, IsDebitorPayment)) {
        // Copied, because the iterator is no longer valid once Extract erases from the list.
        const int profile = debitor->Profile;
        const auto ofProfile = [profile](const TPosPaymentItem& payment) { return payment.Profile == profile; };
        CreateNonTransfersForPayment(profile, items, Extract(payments, ofProfile));
    }
    CreateNonTransfersForPayment(0, items, std::move(payments));
}

// Each group gets all the items, not a share of the lines. If items of 30 are paid with 10 by one
// profile and 20 by another, both groups post every line, scaled to 10 and to 20, which makes 30
// again.
void TReceiptSplitter::CreateNonTransfersForPayment(int profile, const TReceiptItems& items, TPayments payments) {
    const int client = FindClient();
    if (client == 0)
        return;
    // Has to come before the sums below, so that payments kept from the PMS do not count in what
    // the items are scaled to.
    DropUnpostedPayments(payments);
    // The receipt's payments may sum to zero while this group's do not. Its transfers then pay for items after all.
    TakeTransfers(payments, items);

    const bool itemsCancel = items.GetTotal().IsZero();
    const bool paymentsCancel = SumOf(payments).IsZero();
    // Items of 30 without any payment post nothing, nor does a payment of 30 without items. Items
    // of 30 with payments of 10 and -10 go on, and the payments are posted alone. Items of 5 and
    // -5 with a payment of 30 go on too, and the items are posted alone.
    if ((!itemsCancel && !HasAmount(payments)) || (!paymentsCancel && !HasAmount(items)))
        return;

    // A side that sums to zero balances on its own, so the other would leave the bill open.
    if (itemsCancel && !paymentsCancel)
        payments.clear();
    PostNonTransferGroup(client, profile, paymentsCancel && !itemsCancel ? TReceiptItems() : items,
                         std::move(payments));
}

void TReceiptSplitter::PostNonTransferGroup(int client, int profile, const TReceiptItems& items, TPayments payments) {
    TXmlFlags header;
    SetIfGiven(header, key::Profile, profile);
    AddHeaderKeys(header, Invoice, false);
    const TGroup group = OpenGroup(client, std::move(header));

    // Summed before TakeExchanges, which removes the transfers from the list.
    const TAmount paid = SumOf(payments);
    const TAmount exchanged = TakeExchanges(group, payments);
    for (TXmlFlags& command : MakeItemCommands(group.Header, items, paid, Invoice.PostingText))
        Append(group, TMessageKind::PosPosting, std::move(command));
    // Balances what the guests were charged. With a transfer of 10 and a cash payment of -10, the
    // guest gets 10, this posting is -10 and the payment goes out as 10, so the postings outside
    // the guest's account sum to zero.
    if (!exchanged.IsZero())
        Append(group, TMessageKind::PosPosting, MakeExchangeCommand(group.Header, -exchanged));
    for (const TPosPaymentItem& payment : payments)
        Append(group, TMessageKind::PosPosting, MakePaymentCommand(group.Header, payment));
}

/// The transfers that are still in a group belong to payments that sum to zero. Returns what the guests were charged.
TAmount TReceiptSplitter::TakeExchanges(const TGroup& group, TPayments& payments) {
    const TPayments transfers = ExtractTransfers(payments);
    for (const TPosPaymentItem& transfer : transfers) {
        TXmlFlags command = MakeExchangeCommand(group.Header, transfer.Amount);
        SetIfGiven(command, key::ResNo, transfer.ResNo);
        SetIfGiven(command, key::Room, transfer.Room);
        Append(group, TMessageKind::PosGuestPosting, std::move(command), transfer.ResNo);
    }
    return SumOf(transfers);
}

/// The first payment without an amount goes too, and ends the search.
void TReceiptSplitter::DropUnpostedPayments(TPayments& payments) const {
    const auto isUnposted = [this](const TPosPaymentItem& payment) {
        // Transfers are kept without a look at their type, since they are charged to a guest.
        if (payment.IsGuestTransfer())
            return false;
        const auto type = Tables.GetPaymentType(payment.Payment);
        // Posted for want of its type, a payment that is kept from the PMS would be booked.
        if (!type) {
            Engine.FailTransaction(Concat("the payment types could not be read: ", type.Status().Error));
            return false;
        }
        return *type && (*type)->Type == UnpostedPaymentType;
    };
    const auto zero = std::ranges::find_if(payments, &TAmount::IsZero, &TPosPaymentItem::Amount);
    // Payments behind the first zero are not tested. From an unposted 5, a card payment of 10, a
    // zero and another unposted 3, the 10 and the 3 remain.
    payments.erase(std::remove_if(payments.begin(), zero, isUnposted), zero == payments.end() ? zero : zero + 1);
}

TReceiptSplitter::TGroup TReceiptSplitter::OpenGroup(int client, TXmlFlags header) {
    const uint32_t transferNumber = Engine.GetNewTransferNumber();
    // The number is needed twice: in the header, which every command of the group copies, and in
    // the group, from which Append hands it to the engine.
    header.AddUInt(key::TransferNumber, transferNumber);
    return {client, transferNumber, std::move(header)};
}

void TReceiptSplitter::Append(const TGroup& group, int kind, TXmlFlags command, int resNo) {
    const uint32_t number = Engine.Append(kind, group.Client, std::move(command), group.TransferNumber, resNo);
    // Later numbers do not replace the first one, which is what Split returns.
    if (FirstPosting == 0)
        FirstPosting = number;
}

int TReceiptSplitter::FindClient() const {
    // The hotel named by the receipt wins and is not checked against the clients. Next comes the
    // outlet's client if it is served, and last the first client there is.
    if (Invoice.Hotel != 0)
        return Invoice.Hotel;
    const TSQLGeneric& generic = Instance.GetGeneric();
    // Clients that cannot be read are no answer that the outlet's hotel is not served.
    const auto unreadable = [&](const SQLite::TSQLStatus& failure) {
        Engine.FailTransaction(Concat("the clients could not be read: ", failure.Error));
        return 0;
    };
    const auto outlet = Tables.GetOutlet(Invoice.Outlet);
    if (!outlet) {
        Engine.FailTransaction(Concat("the outlets could not be read: ", outlet.Status().Error));
        return 0;
    }
    // An outlet that is not in the table is treated like a default one and is no failure.
    const int client = outlet->value_or(TPosOutlet()).Client;
    if (client != 0) {
        const auto served = generic.HasClient(client);
        if (!served)
            return unreadable(served.Status());
        if (*served)
            return client;
    }
    const auto first = generic.GetFirstClient();
    if (!first)
        return unreadable(first.Status());
    if (*first == 0)
        Engine.FailTransaction("no client is enabled");
    return *first;
}

int TReceiptSplitter::FindGuestClient(int resNo, const xstring& room, bool byExtension) const {
    if (Invoice.Hotel != 0)
        return Invoice.Hotel;

    // A guest who cannot be looked up is not booked at whichever hotel comes first.
    const auto unreadable = [&](const SQLite::TSQLStatus& failure) {
        Engine.FailTransaction(Concat("the in-house state could not be read: ", failure.Error));
        return 0;
    };
    const TSQLInhouseState& inhouse = Instance.GetInhouseState();
    // The reservation number is tried before the room. If no guest has it, the search goes on with
    // the room, and a room that is unknown or empty leads to FindClient. Only a failed read stops
    // the search with 0.
    if (resNo != 0) {
        const auto guest = inhouse.FindGuestByResNo(resNo);
        if (!guest)
            return unreadable(guest.Status());
        if (*guest)
            return (*guest)->Client;
    }
    if (room.empty())
        return FindClient();
    if (byExtension) {
        const auto extension = inhouse.FindExtension(room);
        if (!extension)
            return unreadable(extension.Status());
        return *extension ? (*extension)->Room.Client : FindClient();
    }
    const auto known = inhouse.GetRoomClient(room);
    if (!known)
        return unreadable(known.Status());
    return *known ? (*known)->Client : FindClient();
}

bool LacksPayment(const TPosReceipt& receipt) {
    const auto paysSomething = [](const TPosPaymentItem& payment) {
        // With items of 30, a payment of 30 that has neither a method nor a guest does not count,
        // so the receipt lacks a payment. Payments of 10 and -10 by a method do count, although
        // they sum to zero.
        return !payment.Amount.IsZero() && (payment.IsGuestTransfer() || payment.Payment != 0);
    };
    return !TReceiptItems::Of(receipt).GetTotal().IsZero() && std::ranges::none_of(receipt.Payments, paysSomething);
}

bool LacksItems(const TPosReceipt& receipt) {
    return TReceiptItems::Of(receipt).GetTotal().IsZero() && !SumOf(receipt.Payments).IsZero();
}

std::optional<xstring> DescribeDiscrepancy(const TPosReceipt& receipt) {
    const TAmount items = TReceiptItems::Of(receipt).GetTotal();
    const TAmount paid = SumOf(receipt.Payments);
    // With a zero on either side the items are not prorated, so the text below would not be true.
    if (items.IsZero() || paid.IsZero() || items == paid)
        return std::nullopt;

    xstring text =
        Concat("An invoice mirror with discrepancy between payments total (", paid.Format(true),
               ") and sum of invoice items (", items.Format(true), ") was taken over by prorating the items.");
    // The check number is named only when there is no invoice number.
    if (!receipt.Invoice.Invoice.empty())
        text += Concat(" Invoice: ", receipt.Invoice.Invoice);
    else if (receipt.Invoice.Check != 0)
        text += Concat(" Check: ", static_cast<uint32_t>(receipt.Invoice.Check));
    return text;
}

}  // namespace orvan
