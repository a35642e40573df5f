#include "guests/guest_invoice_automate.h"

#include <algorithm>
#include <optional>

#include "db/sql_config.h"
#include "db/sql_inhouse_state.h"
#include "engine/context.h"

namespace orvan {
namespace {

constexpr TPmsQuestion Invoice{"PayTVInvoice", "Guest invoice enquiry sent", "PayTVInvoiceResult"};

constexpr uint32_t BillsPerGuest = 6;

/// An empty date is none; any other must be a day that exists.
constexpr std::string_view DateFormat = "YYYYMMDD";
constexpr TTimeText DateText{.EmptyIsNone = true};

}  // namespace

TGetGuestInvoiceAutomate::TGetGuestInvoiceAutomate(TDispatcher& dispatcher)
    : TRequestAutomate(dispatcher, TAutomateNumber::GetGuestInvoice, {TMessageKind::RetrieveGuestInvoice}, {Invoice}),
      InvoiceSelector(Instance.GetConfig().GetText("Config", "GuestInvoice").ToNumber<uint32_t>()) {}

void TGetGuestInvoiceAutomate::Begin() {
    const bool selected = InvoiceSelector >= 1 && InvoiceSelector <= BillsPerGuest;
    AskIf(ResNo() != 0, Invoice, {ResNoField(), TRequestField("Invoice", InvoiceSelector - 1).If(selected)});
}

void TGetGuestInvoiceAutomate::OnAnswer() {
    // The bill keeps them unsigned, so "-5" would stand there as 4294967291. Read as far as it goes, "1,000.00"
    // would be 1.00, and the 32nd of December the 1st of January.
    for (const TXmlNode* line : GetReplyEntries("InvoiceData")) {
        for (const std::string_view name : {"Type", "Group"}) {
            if (const xstring text = DeviceMessage.Get(line, name); !ReadNumberIfAny<uint32_t>(text))
                return RefuseNumber(name, text);
        }
        if (const xstring text = DeviceMessage.Get(line, "Amount"); !TAmount::Parse(text))
            return RefuseValue("amount", "Amount", text);
        if (const xstring text = DeviceMessage.Get(line, "Date"); !ReadWholeTime(text, DateFormat, DateText))
            return RefuseValue("date", "Date", text);
    }
    Conclude([&] {
        if (!Inhouse.DeleteGuestInvoice(Client(), ResNo()) ||
            !std::ranges::all_of(GetReplyEntries("InvoiceData"), [&](const TXmlNode* line) { return StoreLine(line); }))
            return false;
        return !Instance.GetFeatures().BillPreview || BufferedCommand.GetBool("NT") ||
               FollowUp(TMessageKind::BillPreview, TAutomateNumber::Dispatcher);
    });
}

bool TGetGuestInvoiceAutomate::StoreLine(const TXmlNode* entry) {
    const auto field = [&](std::string_view name) { return DeviceMessage.Get(entry, name); };
    // Both were read whole before.
    const TAmount amount = TAmount::Parse(field("Amount")).value_or(TAmount());
    return amount.IsZero() || Inhouse.InsertGuestInvoiceLine(
                                  {.Client = Client(),
                                   .ResNo = ResNo(),
                                   .Type = static_cast<int>(ReadNumberIfAny<uint32_t>(field("Type")).value_or(0)),
                                   .MainGroup = static_cast<int>(ReadNumberIfAny<uint32_t>(field("Group")).value_or(0)),
                                   .Payment = field("Payment").ToNumber<bool>(),
                                   .Date = ReadWholeTime(field("Date"), DateFormat, DateText).value_or(xtime()),
                                   .Text = field("Text"),
                                   .Currency = field("Curr"),
                                   .Amount = amount});
}

}  // namespace orvan
