// What a line of a receipt is booked as, and its requests.
#include "postings/pos_posting_automate.h"

#include <tuple>
#include <utility>

#include "base/exception.h"
#include "base/text/xstream.h"
#include "db/sql_pos.h"
#include "engine/context.h"
#include "engine/dispatch/dispatcher.h"
#include "postings/pos_posting.h"
#include "postings/posting_command.h"

namespace orvan {
namespace {

constexpr std::string_view CreationEnquirySent = "Reservation creation enquiry sent";

/// The type of the payments that go onto a debitor's account.
constexpr int DebitorPaymentType = 4;
/// In place of a reservation, this has the PMS open a passer-by bill.
constexpr int NoReservation = -1;
/// What a mapping gives for a code that it maps to nothing.
constexpr int Unmapped = 0;

bool NeedsCashRegister(TGratuityMode mode) {
    return mode == TGratuityMode::TaaOnTransfers || mode == TGratuityMode::TaaAlways;
}

}  // namespace

TPosPostingAutomate::TPosPostingAutomate(TDispatcher& dispatcher, int number, int automateClass)
    : TSalesPostingAutomate(dispatcher, RequirePosPosting(dispatcher.GetContext(), "TPosPostingAutomate"), number,
                            automateClass,
                            number == TAutomateNumber::PosGuestPosting ? "POS guest posting" : "POS posting") {
    ShortenIdleTimeOfHelpers();
    OpenFailureLog();
}

void TPosPostingAutomate::InitStates() {
    Accept({TMessageKind::PosPosting, TMessageKind::PosGuestPosting});
    AddOccupationDataState();
    AddPostingState();
    AddState(CreationEnquirySent);
}

void TPosPostingAutomate::StartSale() {
    Booking = {.IsCharge = IsCharge()};
    if (GetAmount(BufferedCommand, key::Amount).IsZero())
        return Discard("zero charge");
    if (EnquireTANIfMissing() || EnquireReservationCreation())
        return;

    if (!MapBooking())
        return;
    // A payment mapped to nothing is not sent: a PMS that took 0 for a payment of its own would book it there. It
    // waits and is reported as a payment that the PMS lacks.
    if (!Booking.IsCharge && Booking.Payment == Unmapped)
        return BlockMissingPayment();
    const bool waits = Booking.IsCharge ? WaitIfBlocked(TTargetKind::Target, Booking.Taa)
                                        : WaitIfBlocked(TTargetKind::Payment, Booking.Payment) ||
                                              WaitIfBlocked(TTargetKind::CashRegister, Booking.CashRegister);
    if (waits)
        return;
    if (IsGuestPosting())
        EnquireReservation();
    else
        SendPosting(false);
}

std::string_view TPosPostingAutomate::GetMissingTan() const {
    return BufferedCommand.GetUInt(key::GroupTan) == 0 ? key::GroupTan : TSalesPostingAutomate::GetMissingTan();
}

// From the till's numbers to those of the PMS.

const TGratuitySettings* TPosPostingAutomate::GetGratuitySettings() const {
    if (BufferedCommand.Exist(key::Gratuity))
        return &Settings.Gratuities;
    return BufferedCommand.Exist(key::Expense) ? &Settings.Expenses : nullptr;
}

bool TPosPostingAutomate::IsCharge() const {
    const TGratuitySettings* gratuity = GetGratuitySettings();
    if (!gratuity)
        return !BufferedCommand.Exist(key::Payment);
    if (const int level = Instance.GetFeatures().PosPostings; level != TPosLevel::AllPayments)
        return level == TPosLevel::TransferItems;
    const TGratuityMode mode = gratuity->AsTAAAlsoInPPL3;
    return mode == TGratuityMode::ChargeOnly || mode == TGratuityMode::TaaAlways ||
           (mode == TGratuityMode::TaaOnTransfers && IsGuestPosting());
}

bool TPosPostingAutomate::MapBooking() {
    const auto unreadable = [this](std::string_view what, const SQLite::TSQLStatus& failure) {
        WaitForRead(what, failure.Error);
        return false;
    };
    const auto cashRegister =
        Tables->FindCashRegisterMapping(BufferedMessage->Client, BufferedCommand.GetInt(GetRegisterKey()));
    if (!cashRegister)
        return unreadable("the cash register mappings", cashRegister.Status());
    Booking.CashRegister = *cashRegister;
    if (Booking.IsCharge) {
        // The shift chooses the product group mapping.
        const auto shift = FindShift(BufferedCommand, Settings, *Tables);
        if (!shift)
            return unreadable("the shifts", shift.Status());
        Booking.Shift = *shift;
        const auto taa = FindTaa();
        if (!taa)
            return unreadable("the product group mappings", taa.Status());
        Booking.Taa = *taa;
    } else {
        const int subPayment = GetGratuitySettings() ? 0 : BufferedCommand.GetInt(key::SubPayment);
        const auto payment = Tables->FindPaymentMapping(GetPosPayment(), subPayment, GetOutlet());
        if (!payment)
            return unreadable("the payment mappings", payment.Status());
        Booking.Payment = *payment;
    }
    return true;
}

SQLite::TRead<int> TPosPostingAutomate::FindTaa() const {
    const auto mapped = [&](int productGroup, int taxReference) {
        return Tables->FindProductGroupMapping(productGroup, taxReference, GetOutlet(), Booking.Shift);
    };
    if (const TGratuitySettings* gratuity = GetGratuitySettings())
        return mapped(gratuity->ProductGroup, gratuity->TaxReference);
    if (BufferedCommand.Exist(key::ProductGroup))
        return mapped(BufferedCommand.GetInt(key::ProductGroup), BufferedCommand.GetInt(key::TaxClassification));
    // Without a product group there is no mapping to fall back on.
    if (BufferedCommand.Exist(key::Taa))
        return BufferedCommand.GetInt(key::Taa);
    return BufferedCommand.Exist(key::PaymentExchange) ? Settings.PaymentExchangeTAA : 0;
}

int TPosPostingAutomate::GetPosPayment() const {
    return GetGratuitySettings() ? Settings.PosCashPayment : BufferedCommand.GetInt(key::Payment);
}

std::string_view TPosPostingAutomate::GetRegisterKey() const {
    return Settings.CashRegistersFromOutlets ? key::Outlet : key::User;
}

// The reservation for a debitor's profile.

bool TPosPostingAutomate::IsPasserByPosting() const {
    return !IsGuestPosting() && BufferedCommand.GetUInt(key::Profile) != 0 && Instance.GetFeatures().PasserBy;
}

// Nothing in the request tells the PMS that it has made this reservation already, so asked again it would make another.
// The command is marked before the request leaves, and a marked one that comes here again was never answered: a stop or
// a kill came between. Only a request that never left, or one that the PMS says it did not carry out, takes the mark
// back.
bool TPosPostingAutomate::EnquireReservationCreation() {
    if (BufferedMessage->ResNo != 0 || !IsPasserByPosting())
        return false;
    if (BufferedCommand.Exist(key::CreationSent)) {
        BookOnPasserByBill("no answer came before the program or its link to the PMS stopped");
        return true;
    }
    BufferedCommand.Replace(key::CreationSent, "1");
    if (!StoreCommand()) {
        BufferedCommand.Remove(key::CreationSent);
        ReportRefusal(Concat("ref: ", BufferedMessage->Ref, " could not be stored, trying again later"));
        RetryLater();
        return true;
    }
    BeginRequest(pms::CreateReservation);
    AddField("LornHotel", BufferedMessage->Client);
    AddField("ProfileNo", BufferedCommand.Get(key::Profile));
    if (!SendRequest(CreationEnquirySent)) {
        BufferedCommand.Remove(key::CreationSent);
        // Should this fail, the mark stays, and after a restart the posting takes the road of a lost answer.
        std::ignore = StoreCommand();
    }
    return true;
}

void TPosPostingAutomate::HandleDeviceMessage() {
    if (IsInState(CreationEnquirySent))
        HandleCreatedReservation();
    else
        TSalesPostingAutomate::HandleDeviceMessage();
}

void TPosPostingAutomate::HandleCreatedReservation() {
    LogReceived();
    if (const int resNo = ReadInt32(GetReplyField("ResNo")).value_or(0); resNo != 0)
        return MoveToReservation(resNo);
    // The posting goes onto an ordinary passer-by bill instead.
    BufferedCommand.Remove(key::Profile);
    BufferedCommand.Remove(key::CreationSent);
    RestartAfter([this] { return StoreCommand(); });
}

// A 503 says that the PMS did not carry the request out, and comes not here: it is asked again.
bool TPosPostingAutomate::HandleUnanswered(std::string_view what) {
    if (!IsInState(CreationEnquirySent))
        return false;
    BookOnPasserByBill(what);
    return true;
}

// The PMS has made no reservation, so the mark is taken back: a stop in the pause must not send the posting to a
// passer-by bill. Should that write fail, the mark stays, and so does the road of a lost answer.
void TPosPostingAutomate::OnNotCarriedOut() {
    if (!IsInState(CreationEnquirySent) || !BufferedCommand.Exist(key::CreationSent))
        return;
    BufferedCommand.Remove(key::CreationSent);
    if (!StoreCommand())
        BufferedCommand.Replace(key::CreationSent, "1");
}

// A reservation whose mark was taken back is asked for as the first time, with the mark set again before it leaves.
void TPosPostingAutomate::OnAskAgain() {
    if (!BufferedMessage || !IsInState(CreationEnquirySent) || BufferedCommand.Exist(key::CreationSent))
        return TAutomateEx::OnAskAgain();
    if (!EnquireReservationCreation())
        SetIdle(TIdleReason::Timeout);
}

// The reservation may have been made: the posting goes onto an ordinary passer-by bill, as after an answer without a
// number, and the operator is told.
void TPosPostingAutomate::BookOnPasserByBill(std::string_view what) {
    const xstring text =
        Concat("The PMS gave no usable answer to the creation of a reservation for the profile ",
               BufferedCommand.Get(key::Profile), " (", what, "), so a POS posting (ref: ", BufferedMessage->Ref,
               ") is booked on a passer-by bill instead. Please check in the ",
               "PMS whether that reservation was made, and check it out if so. ", DescribeCommand(BufferedCommand));
    BufferedCommand.Remove(key::Profile);
    BufferedCommand.Remove(key::CreationSent);
    RestartAfter([this, text] {
        return MessageStore.Transact([&] {
            RaiseInterfaceError(text);
            if (!StoreCommand())
                MY_THROW("StoreCommand()");
        });
    });
}

// The reservation that was asked for has come, or the one that came is refused, and a new one is to be asked for.
void TPosPostingAutomate::MoveToReservation(int resNo) {
    BufferedMessage->ResNo = resNo;
    if (!BufferedCommand.Exist(key::CreationSent))
        return RestartAfter([this, resNo] { return MessageStore.ChangeResNo(BufferedMessage->Ref, resNo); });
    BufferedCommand.Remove(key::CreationSent);
    RestartAfter([this, resNo] {
        return MessageStore.Transact([&] {
            if (!MessageStore.ChangeResNo(BufferedMessage->Ref, resNo) || !StoreCommand())
                MY_THROW("ChangeResNo() && StoreCommand()");
        });
    });
}

// The requests.

void TPosPostingAutomate::SendPosting(bool wrongGuest) {
    if (Booking.IsCharge)
        SendCharge(wrongGuest);
    else
        SendPayment(wrongGuest);
}

void TPosPostingAutomate::SendCharge(bool wrongGuest) {
    const TGratuitySettings* gratuity = GetGratuitySettings();
    BeginPosPosting(pms::PostCharge);
    AddUnsigned("TAA", Booking.Taa);
    AddField("TAN", BufferedCommand.GetUInt(key::Tan));
    if (gratuity && NeedsCashRegister(gratuity->AsTAAAlsoInPPL3) &&
        Instance.GetFeatures().PosPostings == TPosLevel::AllPayments)
        AddUnsignedIfGiven("Register", Booking.CashRegister);
    AddReservation();
    AddAmountAndQuantity();
    AddInvoice();
    if (!gratuity || !gratuity->ExcludeFromPackage)
        AddUnsignedIfGiven("Receipt", GetReceipt());
    FinishRequest(ExpandChargeTexts(GetTextSource(), Booking.Taa), wrongGuest);
}

void TPosPostingAutomate::SendPayment(bool wrongGuest) {
    BeginPosPosting(pms::PostPayment);
    AddUnsigned("Register", Booking.CashRegister);
    AddUnsigned("MOP", Booking.Payment);
    AddQuantity(1);
    AddField("TAN", BufferedCommand.GetUInt(key::Tan));
    AddReservation();
    AddUnsignedIfGiven("VoucherLeistRef", BufferedCommand.GetInt(key::Voucher));
    AddField(Settings.LocalAmount ? "AmountLocal" : "Amount", GetAmount(BufferedCommand, key::Amount).Format(true));
    AddInvoice();
    AddUnsignedIfGiven("Receipt", GetReceipt());

    TPostingTexts texts = ExpandPaymentTexts(GetTextSource());
    // Only a text, which a payment type that cannot be read leaves out as it does for any other type.
    if (const auto payment = Tables->GetPaymentType(GetPosPayment());
        !payment || !*payment || (*payment)->Type != DebitorPaymentType)
        texts.Debtor.clear();
    FinishRequest(std::move(texts), wrongGuest);
}

void TPosPostingAutomate::BeginPosPosting(std::string_view function) {
    // An outlet that cannot be read leaves the client that the receipt was split for, which was the outlet's then.
    const auto outlet = GetOutlet() != 0 ? Tables->GetOutlet(GetOutlet()) : std::optional<TPosOutlet>();
    BeginPosting(function, outlet && *outlet && (*outlet)->Client != 0 ? (*outlet)->Client : BufferedMessage->Client);
    AddUnsigned("ExtRegister", GetOutlet());
}

void TPosPostingAutomate::AddReservation() {
    if (const int resNo = IsGuestPosting() ? ChargedResNo : BufferedMessage->ResNo; resNo != 0)
        AddUnsigned("ResNo", resNo);
    else
        AddField("ResNo", NoReservation);
}

// The PMS multiplies the two, so a line is sent in units only when that gives its very amount.
void TPosPostingAutomate::AddAmountAndQuantity() {
    const TAmount amount = GetAmount(BufferedCommand, key::Amount);
    const TAmount single = GetAmount(BufferedCommand, key::SingleAmount);
    const int quantity = BufferedCommand.GetInt(key::Quantity);
    const bool inUnits = (single * TAmount(quantity)).Rounded() == amount;
    AddField("Amount", (inUnits ? single : amount).Format(true));
    AddQuantity(inUnits ? quantity : 1);
}

void TPosPostingAutomate::AddInvoice() {
    if (HasInvoice())
        AddField("Invoice", BufferedCommand.GetInt(key::PmsInvoice));
}

int TPosPostingAutomate::GetReceipt() const {
    const int groupTan = BufferedCommand.GetInt(key::GroupTan);
    return groupTan != 0 ? groupTan : BufferedCommand.GetInt(key::TransferNumber);
}

}  // namespace orvan
