#include "guests/guest_message_automates.h"

#include <algorithm>

#include "base/hash/murmur.h"
#include "base/text/xstream.h"
#include "db/sql_inhouse_state.h"
#include "engine/context.h"
#include "engine/dispatch/dispatcher.h"

namespace orvan {
namespace {

constexpr TPmsQuestion MessageInquiry{"GuestMessageInquiry", "Guest message enquiry sent", "GuestMessageInquiry"};
constexpr TPmsQuestion MessageStatus{"GuestMessageStatus", "Guest message read enquiry", "GuestMessageStatus"};
constexpr TPmsQuestion SetVoicebox{"kiv_SetVoicebox", "Voicemailbox info change sent", "kiv_SetVoicebox"};

TGuestMessage ReadMessage(const XXML& reply, const TXmlNode* entry) {
    const xstring text = reply.Get(entry, "Text");
    return {.Number = static_cast<int>(ReadNumberIfGiven<uint32_t>(reply.Get(entry, "MessageNo")).value_or(0)),
            .Text = text,
            .Hash = text.empty() ? 0 : MurmurHash3_x86_32(text)};
}

}  // namespace

// Fetching.

TGetGuestMessageAutomate::TGetGuestMessageAutomate(TDispatcher& dispatcher)
    : TRequestAutomate(dispatcher, TAutomateNumber::GetGuestMessage, {TMessageKind::RetrieveGuestMessage},
                       {MessageInquiry}) {}

void TGetGuestMessageAutomate::Begin() {
    AskIf(ResNo() != 0, MessageInquiry, {ResNoField()});
}

void TGetGuestMessageAutomate::OnAnswer() {
    // Stored as another number, a message would be reported twice, or take the place of another. Asking again would
    // be answered the same, so the answer is reported and nothing is stored or cleared.
    for (const TXmlNode* entry : GetReplyEntries("Message")) {
        if (const xstring text = DeviceMessage.Get(entry, "MessageNo"); !ReadNumberIfGiven<uint32_t>(text)) {
            ReportRefusal(Concat("ref: ", BufferedMessage->Ref, ": the number MessageNo '", text, "' of the answer ",
                                 GetReplyName(), " cannot be read as a whole, so the messages stay as they are"));
            return SetIdle();
        }
    }
    Conclude([&] { return Inhouse.DeleteReadGuestMessages(Client(), ResNo()) && StoreMessages(); });
}

bool TGetGuestMessageAutomate::StoreMessages() {
    // Read as none, every message that the PMS reports would be stored once more.
    auto stored = Inhouse.ListGuestMessages(Client(), ResNo(), {.UnreadOnly = true, .HeadersOnly = true});
    if (!stored)
        return false;
    std::vector<TGuestMessage> unreported = *std::move(stored);
    for (const TXmlNode* entry : GetReplyEntries("Message")) {
        const TGuestMessage message = ReadMessage(DeviceMessage, entry);
        if (const auto known = std::ranges::find(unreported, message.Number, &TGuestMessage::Number);
            known != unreported.end()) {
            const bool unchanged = known->Hash == message.Hash;
            unreported.erase(known);
            if (unchanged)
                continue;
            if (!Delete(message))
                return false;
        }
        if (!Insert(message))
            return false;
    }

    if (!std::ranges::all_of(unreported, [&](const TGuestMessage& message) { return Delete(message); }))
        return false;
    if (ReportsMessages())
        Dispatcher.OnGuestMessagesChanged(Room(), ResNo());
    return true;
}

bool TGetGuestMessageAutomate::Insert(const TGuestMessage& message) {
    const bool stored = Inhouse.InsertGuestMessage(Client(), ResNo(), message);
    if (stored && ReportsMessages())
        Dispatcher.OnGuestMessageAdded(Room(), ResNo(), message.Number);
    return stored;
}

bool TGetGuestMessageAutomate::Delete(const TGuestMessage& message) {
    if (ReportsMessages())
        Dispatcher.OnGuestMessageRemoved(Room(), ResNo(), message.Number);
    return Inhouse.DeleteGuestMessage(Client(), message.Number);
}

bool TGetGuestMessageAutomate::ReportsMessages() const {
    return Instance.GetFeatures().GuestMessages;
}

// Marking.

TGuestMessageMarkReadAutomate::TGuestMessageMarkReadAutomate(TDispatcher& dispatcher)
    : TRequestAutomate(dispatcher, TAutomateNumber::GuestMessageMarkRead, {TMessageKind::GuestMessageMarkRead},
                       {MessageStatus}) {}

void TGuestMessageMarkReadAutomate::Begin() {
    const uint32_t number = BufferedCommand.GetUInt("MN");
    AskIf(number != 0, MessageStatus, {HotelField(), {"MessageNo", number}});
}

// Voice mail.

TChangeVoiceMailBoxAutomate::TChangeVoiceMailBoxAutomate(TDispatcher& dispatcher)
    : TRequestAutomate(dispatcher, TAutomateNumber::ChangeVoiceMailBox, {TMessageKind::VoiceMailBoxChange},
                       {SetVoicebox}) {}

void TChangeVoiceMailBoxAutomate::Begin() {
    AskIf(ResNo() != 0, SetVoicebox,
          {HotelField(), ResNoField(), {"Total", BufferedCommand.Get("TT")}, {"Read", BufferedCommand.Get("RD")}});
}

}  // namespace orvan
