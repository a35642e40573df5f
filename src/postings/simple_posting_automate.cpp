/*
 * Charges a single amount to a guest in steps: StartSale checks the amount, finds the article for
 * the outlet and asks for whatever is still missing, SendCharge writes the request, and
 * HandleRefusal deals with an article that the PMS does not have. The article number found at the
 * start is kept in Taa for the two later steps.
 */
#include "postings/simple_posting_automate.h"

#include "base/text/xstream.h"
#include "db/sql_mappings.h"
#include "engine/context.h"
#include "engine/dispatch/dispatcher.h"
#include "postings/pos_posting.h"
#include "postings/posting_command.h"

namespace orvan {

TSimplePostingAutomate::TSimplePostingAutomate(TDispatcher& dispatcher, int automateClass)
    : TSalesPostingAutomate(dispatcher, RequirePosPosting(dispatcher.GetContext(), "TSimplePostingAutomate"),
                            TAutomateNumber::SimplePosting, automateClass, "simple posting") {}

void TSimplePostingAutomate::InitStates() {
    Accept({TMessageKind::SimplePosting});
    AddOccupationDataState();
    AddPostingState();
}

void TSimplePostingAutomate::StartSale() {
    // Tested before the zero check, so that an unreadable amount is refused with a message and not
    // discarded as a zero charge.
    if (const xstring amount = BufferedCommand.Get(key::Amount); !TAmount::Parse(amount)) {
        return Refuse(Concat("Simple posting failed finally because its amount '", amount,
                             "' cannot be read as a whole. ", DescribeCommand(BufferedCommand)));
    }
    if (GetAmount(BufferedCommand, key::Amount).IsZero())
        return Discard("zero charge");
    const auto taa = Instance.GetMappings().GetDeviceTaa(GetOutlet());
    if (!taa)
        return WaitForRead("the device mappings", taa.Status().Error);
    Taa = *taa;
    // Each test that returns true ends the start here, so the reservation is enquired only for an
    // article that is not blocked and a command that needs no TAN enquiry.
    if (!WaitIfBlocked(TTargetKind::Target, Taa) && !EnquireTANIfMissing())
        EnquireReservation();
}

void TSimplePostingAutomate::SendCharge(bool wrongGuest) {
    BeginPosting(pms::PostCharge, BufferedMessage->Client);
    AddUnsigned("ResNo", ChargedResNo);
    AddUnsigned("ExtRegister", GetOutlet());
    // The whole amount is sent as one unit.
    AddQuantity(1);
    AddUnsigned("TAA", Taa);
    AddField("TAN", BufferedCommand.GetUInt(key::Tan));
    AddField("Amount", GetAmount(BufferedCommand, key::Amount).Format(true));
    if (HasInvoice())
        AddField("Invoice", BufferedCommand.Get(key::PmsInvoice));
    FinishRequest(ExpandSimpleTexts(GetTextSource()), wrongGuest);
}

bool TSimplePostingAutomate::HandleRefusal(TPostingResult result) {
    // False leaves every other result to the caller.
    if (result != TPostingResult::TaaMissing)
        return false;
    const auto outlet = static_cast<uint32_t>(GetOutlet());
    // Blocks the same number that StartSale passes to WaitIfBlocked.
    BlockMissingTaa(Taa, outlet != 0 ? Concat("a simple posting with device / outlet / revenue ", outlet)
                                     : "a unclassified simple posting");
    return true;
}

}  // namespace orvan
