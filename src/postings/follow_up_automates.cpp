/*
 * Turns each follow-up message into a single PMS request. Every automate accepts one message kind
 * and has one state of its own, in which it waits for the answer. Handling a message makes the
 * automate busy, then either goes idle because the step is switched off, or begins a request, adds
 * its fields and sends it.
 */
#include "postings/follow_up_automates.h"

#include "engine/context.h"
#include "postings/pms_functions.h"
#include "postings/pos_posting.h"
#include "postings/posting_command.h"
#include "postings/sales_posting_automate.h"

namespace orvan {
namespace {

constexpr std::string_view CheckoutRequested = "Checkout reservation requested";
constexpr std::string_view AdjustmentRequested = "Accounting amount adjustment requested";
constexpr std::string_view PackageRequested = "Package creation requested";

}  // namespace

TCheckoutReservationAutomate::TCheckoutReservationAutomate(TDispatcher& dispatcher)
    : TAutomateEx(dispatcher, TAutomateNumber::CheckoutReservation) {}

void TCheckoutReservationAutomate::InitStates() {
    Accept({TMessageKind::CheckoutReservation});
    AddState(CheckoutRequested);
}

void TCheckoutReservationAutomate::HandleBufferedMessage() {
    EnterBusy();
    // Without this feature the message ends here and the PMS is asked nothing.
    if (!Instance.GetFeatures().PasserBy)
        return SetIdle();
    BeginRequest(pms::CheckOutReservation);
    AddField("ResNo", static_cast<uint32_t>(BufferedMessage->ResNo));
    SendRequest(CheckoutRequested);
}

// The engine is bound once as a reference, so it must outlive the automate.
TAccountingAmountAdjustingAutomate::TAccountingAmountAdjustingAutomate(TDispatcher& dispatcher)
    : TAutomateEx(dispatcher, TAutomateNumber::AccountingAmountAdjusting),
      Engine(RequirePosPosting(Instance, "TAccountingAmountAdjustingAutomate")) {}

void TAccountingAmountAdjustingAutomate::InitStates() {
    Accept({TMessageKind::AdjustAccountingAmount});
    AddState(AdjustmentRequested);
}

void TAccountingAmountAdjustingAutomate::HandleBufferedMessage() {
    EnterBusy();
    // Asked at every message rather than kept from construction.
    if (!Engine.GetSettings().AdjustAccountingAmount)
        return SetIdle();
    BeginRequest(pms::AdjustAccountingAmount);
    AddField("Receipt", BufferedCommand.Get(key::TransferNumber));
    SendRequest(AdjustmentRequested);
}

TPackageCreationAutomate::TPackageCreationAutomate(TDispatcher& dispatcher)
    : TAutomateEx(dispatcher, TAutomateNumber::PackageCreation) {
    // The result is dropped: this automate has no setting to read and makes the call only for the
    // requirement itself.
    RequirePosPosting(Instance, "TPackageCreationAutomate");
}

void TPackageCreationAutomate::InitStates() {
    Accept({TMessageKind::PackageCreation});
    AddState(PackageRequested);
}

void TPackageCreationAutomate::HandleBufferedMessage() {
    EnterBusy();
    BeginRequest(pms::SummarizeToPackage);
    AddField("Receipt", BufferedCommand.Get(key::TransferNumber));
    // Only the free text is converted; the receipt number goes out as it stands.
    AddField("Text", ToVantorEncoding(BufferedCommand.Get(key::Text)));
    SendRequest(PackageRequested);
}

}  // namespace orvan
