// What becomes of a line of a receipt once the PMS has answered.
#include <tuple>
#include <utility>

#include "base/text/xstream.h"
#include "engine/store/messages.h"
#include "postings/pos_posting_automate.h"
#include "postings/posting_command.h"

namespace orvan {

// HandlePostingReply comes here only with a success code, so the name of the reply decides. A
// payment, or a charge that is not a guest's, is concluded as completed at once; a guest's charge
// and an unexpected reply go to the base class.
void TPosPostingAutomate::HandleResult() {
    const xstring reply = GetReplyName();
    // Only a guest's charges are recorded.
    if (reply == pms::PostPaymentResult || (reply == pms::PostChargeResult && !IsGuestPosting()))
        Conclude({.Completed = true});
    else
        TSalesPostingAutomate::HandleResult();
}

// Refusals.

bool TPosPostingAutomate::HandleRefusal(TPostingResult result) {
    using enum TPostingResult;
    // The return value tells HandlePostingReply whether the refusal has been dealt with; on false
    // it fails the posting for good. A refused reservation may end either way, so its answer is
    // passed on.
    if (result == ReservationRefused)
        return RetryOnOtherReservation();

    // The kind of booking must fit the refusal: a missing TAA reported for a payment matches no
    // branch and ends in false. The cash register is checked for charges and payments alike.
    if (result == TaaMissing && Booking.IsCharge)
        BlockMissingTaa(Booking.Taa, Concat(DescribeCharge(), ", SF ", static_cast<uint32_t>(Booking.Shift)));
    else if (result == PaymentMissing && !Booking.IsCharge)
        BlockMissingPayment();
    else if (result == CashRegisterMissing)
        BlockMissingCashRegister();
    else if (result == NoPasserByBill)
        WaitForPasserByBill();
    else
        return false;
    return true;
}

bool TPosPostingAutomate::RetryOnOtherReservation() {
    // The exchange stores the current Ref and compares the previous one in a single step. For
    // message 500 the first refusal finds 0 and goes on to the retry; the second finds 500 and
    // returns false, which ends the posting instead of repeating it forever.
    if (std::exchange(RefusedRef, BufferedMessage->Ref) == BufferedMessage->Ref)
        return false;
    // A guest is looked up again by extension or room, which may lead to a different reservation;
    // any other posting gives up its reservation number.
    if (IsGuestPosting())
        EnquireOccupation();
    else
        MoveToReservation(0);
    return true;
}

void TPosPostingAutomate::BlockMissingPayment() {
    xstring posting = DescribeLine();
    // The payment numbers of the command are named only for ordinary lines, because a gratuity or
    // an expense is taken from a payment in the settings. Payment 5 with sub-payment 2 adds " with
    // PM 5, SP 2"; a sub-payment of 0 is left out.
    if (!GetGratuitySettings()) {
        posting += " with PM " + BufferedCommand.Get(key::Payment);
        if (BufferedCommand.GetInt(key::SubPayment) != 0)
            posting += ", SP " + BufferedCommand.Get(key::SubPayment);
    }
    BlockTarget({TTargetKind::Payment}, Booking.Payment,
                Concat("The Payment ", static_cast<uint32_t>(Booking.Payment), " assigned for ", posting,
                       " does not exist.", Urgently("Please assign another TAA or create it")));
}

void TPosPostingAutomate::BlockMissingCashRegister() {
    // The text names the same key that chose the register, outlet or user, so that the reader
    // knows which assignment to change.
    BlockTarget({TTargetKind::CashRegister}, Booking.CashRegister,
                Concat("The Cash Register ", static_cast<uint32_t>(Booking.CashRegister), " assigned for a ",
                       PostingName, " with ", GetRegisterKey(), ' ', BufferedCommand.GetUInt(GetRegisterKey()),
                       " does not exist. ", Urgently("Please assign another Cash Register or create it")));
}

void TPosPostingAutomate::WaitForPasserByBill() {
    // The problem is reported only while the flag is still unset, but the retry is scheduled each
    // time, so the posting keeps its place without repeating the report.
    if (!std::exchange(PasserByBillReported, true)) {
        ReportProblem(
            "No passerby bill could be created for a POS posting. Please correct the vantor Kontor setting "
            "[Rechnung]Passantenkonto as soon as possible because ALL further POS postings are blocked until this "
            "problem has been solved.");
    }
    RetryLater();
}

xstring TPosPostingAutomate::DescribeLine() const {
    if (BufferedCommand.Exist(key::Gratuity))
        return "a gratuities " + PostingName;
    // The parentheses are needed: without them the name would be appended to "a " alone.
    return (BufferedCommand.Exist(key::Expense) ? "an expenses " : "a ") + PostingName;
}

xstring TPosPostingAutomate::DescribeCharge() const {
    const auto outlet = static_cast<uint32_t>(GetOutlet());
    if (GetGratuitySettings())
        return Concat(DescribeLine(), " with OL ", outlet);
    // The order of the tests matters. A TAA or a payment exchange is named only when the line has
    // no product group; a line with both a product group and a TAA is described by its group, tax
    // and outlet.
    if (!BufferedCommand.Exist(key::ProductGroup)) {
        if (BufferedCommand.GetInt(key::Taa) != 0)
            return "a direct TAA " + PostingName;
        if (BufferedCommand.Exist(key::PaymentExchange))
            return "a payment exchange " + PostingName;
    }
    return Concat(DescribeLine(), " with PG ", BufferedCommand.Get(key::ProductGroup), ", TX ",
                  BufferedCommand.Get(key::TaxClassification), ", OL ", outlet);
}

xstring TPosPostingAutomate::DescribeFailure() const {
    return Concat("Posting failed finally ",
                  IsGuestPosting() ? Concat("(resno: ", static_cast<uint32_t>(ChargedResNo), ')') : "");
}

// Follow-ups. A write that fails dooms the transaction around them, so none is checked here.

void TPosPostingAutomate::QueueFollowUps() {
    const auto read = MessageStore.GetNextMessage(*BufferedMessage);
    // Taken for none, it would have a passer-by checked out and a package closed that the next posting belongs to. The
    // outcome is rolled back and stored again later.
    if (!read)
        throw TStoreFailure(Concat("the next message cannot be read - ", read.Status().Error), __FILE__, __LINE__,
                            __func__);
    const std::optional<TMessage>& next = *read;
    // Without a next message the command is empty and its numbers read as 0, so a profile or
    // transfer number other than 0 finds no match and its group ends here.
    const TXmlFlags nextCommand(next ? next->Command : "");
    const auto nextShares = [&](std::string_view name) {
        return nextCommand.GetUInt(name) == BufferedCommand.GetUInt(name);
    };

    // The created reservation travels along the lines of one profile. With profiles 7, 7 and 9,
    // the first line hands its reservation to the second, and the second queues the checkout.
    if (const int resNo = BufferedMessage->ResNo; resNo != 0 && IsPasserByPosting()) {
        if (nextShares(key::Profile))
            std::ignore = MessageStore.ChangeResNo(next->Ref, resNo);
        else
            Queue(TMessageKind::CheckoutReservation, TAutomateNumber::CheckoutReservation, {}, resNo);
    }
    if (BufferedCommand.GetUInt(key::TransferNumber) != 0) {
        if (nextShares(key::TransferNumber))
            PassOnPackage(*next);
        else
            ClosePackage();
    }
}

void TPosPostingAutomate::PassOnPackage(const TMessage& next) {
    // Without a group TAN there is nothing to hand on, and the next message stays as it was
    // stored.
    const int groupTan = BufferedCommand.GetInt(key::GroupTan);
    if (groupTan == 0)
        return;
    // Starts from the next message's own command, because the whole command is stored again and
    // its other fields must survive.
    TXmlFlags command(next.Command);
    SetIfGiven(command, key::GroupTan, groupTan);
    // The transfers of one group may go to different guests.
    const int resNo = IsGuestPosting() ? next.ResNo : BufferedMessage->ResNo;
    std::ignore = MessageStore.ChangeResNo(next.Ref, resNo, &command);
}

void TPosPostingAutomate::ClosePackage() {
    TXmlFlags command;
    SetIfGiven(command, key::TransferNumber, GetReceipt());
    if (!IsGuestPosting() && Settings.AdjustAccountingAmount)
        Queue(TMessageKind::AdjustAccountingAmount, TAutomateNumber::AccountingAmountAdjusting, command);

    // The text is added only after the adjustment has been queued, so that message carries the
    // number alone. An empty text means that no package is created.
    if (const xstring text = ExpandPackageText(GetTextSource(), IsGuestPosting(), Booking.IsCharge); !text.empty()) {
        command.Add(key::Text, text);
        Queue(TMessageKind::PackageCreation, TAutomateNumber::PackageCreation, command);
    }
}

// The follow-up takes over both client numbers of the posting and points back to it through
// OriginRef.
void TPosPostingAutomate::Queue(int kind, int automate, const TXmlFlags& command, int resNo) {
    MessageStore.Append({.Kind = kind,
                         .Automate = automate,
                         .Client = BufferedMessage->Client,
                         .QueueClient = BufferedMessage->QueueClient,
                         .Command = command.Str(),
                         .ResNo = resNo,
                         .OriginRef = BufferedMessage->Ref});
}

}  // namespace orvan
