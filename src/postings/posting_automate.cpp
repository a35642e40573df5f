// A posting's dialogue with the PMS.
#include "postings/posting_automate.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "base/text/xstream.h"
#include "db/sql_config.h"
#include "db/sql_inhouse_state.h"
#include "engine/context.h"
#include "engine/pms/vantor_communication.h"
#include "postings/pos_posting.h"
#include "postings/posting_command.h"

namespace orvan {
namespace {

constexpr std::string_view TanEnquirySent = "TAN enquiry sent";
constexpr std::string_view ReservationEnquirySent = "Reservation enquiry sent";
constexpr std::string_view OccupationEnquirySent = "Occupation enquiry sent";
constexpr std::string_view OccupationDataEnquirySent = "Occupation data enquiry sent";
constexpr std::string_view PostingEnquirySent = "Posting enquiry sent";

/// The "State" of a reservation that may be charged.
constexpr int Chargeable = 1;

}  // namespace

xstring DescribeCommand(const TXmlFlags& command) {
    std::vector<xstring> entries;
    xstring names = command.GetFieldNames();
    for (const xstring& name : names.ReplaceAll(key::Tan, "").ReplaceAll(key::GroupTan, "").Split("|")) {
        if (name == key::CreationSent)
            continue;
        const xtime time = name == key::Creation ? GetTime(command, name) : xtime();
        entries.push_back(Concat(name, '=', time.IsValid() ? time.Format("%Y-%m-%dT%H:%M:%S") : command.Get(name)));
    }
    return Join(entries, ";");
}

TPostingAutomate::TPostingAutomate(TDispatcher& dispatcher, int number, int automateClass, std::string_view name)
    : TAutomateEx(dispatcher, number, automateClass), PostingName(name), RefusalLogMask(AddFailureLog(Instance)) {
    for (const auto state : {TanEnquirySent, ReservationEnquirySent, OccupationEnquirySent})
        AddState(state);
}

void TPostingAutomate::AddOccupationDataState() {
    AddState(OccupationDataEnquirySent);
}

void TPostingAutomate::AddPostingState() {
    AddState(PostingEnquirySent);
}

void TPostingAutomate::HandleBufferedMessage() {
    EnterBusy();
    if (UnfinishedStep)
        return Persist(std::exchange(UnfinishedStep, nullptr));

    ChargedResNo = 0;
    if (!BufferedCommand.IsValid())
        return Fail(
            Concat(GetTitle(), " failed finally because its command cannot be read. ", BufferedMessage->Command));
    // Read as far as it goes, or with its sign, the outlet would be another, and book on that one's mappings.
    if (!BufferedCommand.ReadUInt(key::Outlet)) {
        return Refuse(Concat(GetTitle(), " failed finally because its outlet '", BufferedCommand.Get(key::Outlet),
                             "' cannot be read as a whole. ", DescribeCommand(BufferedCommand)));
    }
    StartPosting();
}

int TPostingAutomate::GetOutlet() const {
    return static_cast<int>(BufferedCommand.GetUInt(key::Outlet));
}

// Enquiries.

std::string_view TPostingAutomate::GetMissingTan() const {
    return BufferedCommand.GetUInt(key::Tan) == 0 ? key::Tan : std::string_view();
}

bool TPostingAutomate::EnquireTANIfMissing() {
    if (GetMissingTan().empty())
        return false;
    BeginRequest(pms::GetNewTAN, " ");
    SendRequest(TanEnquirySent);
    return true;
}

void TPostingAutomate::EnquireReservation() {
    if (BufferedMessage->ResNo == 0)
        return EnquireOccupation();
    BeginRequest(pms::ValidResNo);
    AddUnsigned("ResNo", BufferedMessage->ResNo);
    SendRequest(ReservationEnquirySent);
}

void TPostingAutomate::EnquireOccupation() {
    if (!EnquireExtensionOccupation())
        EnquireRoomOccupation();
}

bool TPostingAutomate::EnquireExtensionOccupation() {
    const xstring extension = BufferedCommand.Get(key::Extension);
    if (extension.empty())
        return false;
    BeginRequest(pms::ExtensionOccupation);
    AddField("LornHotel", BufferedMessage->Client);
    AddField("Extension", extension);
    SendRequest(OccupationEnquirySent);
    return true;
}

void TPostingAutomate::EnquireRoomOccupation() {
    xstring room = BufferedCommand.Get(key::Room);
    if (room.empty() && BufferedMessage->ResNo != 0) {
        const auto known = Instance.GetInhouseState().GetGuestRoom(BufferedMessage->Client, BufferedMessage->ResNo);
        // Asked without its room, the PMS would answer for no guest.
        if (!known)
            return WaitForRead("the guest's room", known.Status().Error);
        if (*known)
            room = (*known)->RoomName;
    }
    BeginRequest(pms::RoomOccupation);
    AddField("LornHotel", BufferedMessage->Client);
    AddField("Room", room);
    SendRequest(OccupationEnquirySent);
}

// The posting request.

void TPostingAutomate::BeginPosting(std::string_view function, int hotel) {
    BeginRequest(function);
    AddField("LornHotel", hotel);
    AddField("KIVIdent", Instance.GetVantor().GetStationNumber());
}

void TPostingAutomate::AddQuantity(int quantity) {
    AddField("Quantity", quantity);
}

void TPostingAutomate::AddUnsignedIfGiven(std::string_view name, int number) {
    if (number != 0)
        AddUnsigned(name, number);
}

void TPostingAutomate::FinishRequest(TPostingTexts texts, bool wrongGuest) {
    if (const xstring note = wrongGuest ? DescribeIntendedGuest() : ""; !note.empty())
        texts.Additional = texts.Additional.empty() ? note : Concat(note, ": ", texts.Additional);
    AddText("Text", texts.Main);
    AddText("AddText", texts.Additional);
    AddText("ARText", texts.Debtor);
    AddInfoBlock();
    SendRequest(PostingEnquirySent);
}

void TPostingAutomate::AddText(std::string_view name, const xstring& text) {
    if (const xstring converted = ToVantorEncoding(text); !converted.empty())
        AddField(name, converted);
}

void TPostingAutomate::AddInfoBlock() {
    AddText("KIVInfo", DescribeCommand(BufferedCommand));
}

xstring TPostingAutomate::DescribeIntendedGuest() const {
    std::vector<xstring> parts;
    if (BufferedMessage->ResNo != 0)
        parts.push_back(Concat("Reservation ", static_cast<uint32_t>(BufferedMessage->ResNo)));
    if (const xstring extension = BufferedCommand.Get(key::Extension); !extension.empty())
        parts.push_back("Extension " + extension);
    else if (const xstring room = BufferedCommand.Get(key::Room); !room.empty())
        parts.push_back("Room " + room);
    return Join(parts, " on ");
}

// Replies.

void TPostingAutomate::HandleDeviceMessage() {
    LogReceived();
    if (IsInState(TanEnquirySent))
        HandleTan();
    else if (IsInState(ReservationEnquirySent))
        HandleValidation();
    else if (IsInState(OccupationEnquirySent))
        HandleOccupation();
    else if (IsInState(PostingEnquirySent))
        HandlePostingReply();
    else
        UpdateTimeout();  // it answers nothing that was asked, so the message stays where it is
}

void TPostingAutomate::HandleTan() {
    // A number that is not read whole would be another one, maybe one that an earlier posting was booked under.
    const auto tan = ReadWholeNumber<uint32_t>(GetReplyField("TAN")).value_or(0);
    if (GetReplyName() != pms::GetNewTAN || tan == 0) {
        Log(Concat("no transaction number for ref: ", BufferedMessage->Ref, " - ", DescribeReply()), TLevel::Warning);
        ReportMissingTan();
        return RetryLater();
    }
    // The number is stored before the posting leaves: after a crash the PMS must see the same one again.
    BufferedCommand.Replace(GetMissingTan(), xstring(tan));
    RestartAfter([this] { return StoreCommand(); });
}

// The posting waits, and every later one of its queue waits behind it: that must not go unseen. Once for each answer,
// though, and not at every try.
void TPostingAutomate::ReportMissingTan() {
    if (std::exchange(TanRefusedRef, BufferedMessage->Ref) != BufferedMessage->Ref)
        TanRefusals.clear();
    if (!TanRefusals.insert(Concat(GetFaultCode(), ' ', GetReplyName())).second)
        return;
    ReportProblem(Concat("The PMS gives no transaction number for a ", PostingName, " (ref: ", BufferedMessage->Ref,
                         "), it answers with ", DescribeReply(), ". The posting is asked for again every 30 seconds, ",
                         "and ALL further postings of its queue wait until it is booked. ",
                         DescribeCommand(BufferedCommand)));
}

void TPostingAutomate::HandleValidation() {
    if (GetReplyName() != pms::ValidResNo)
        return FailOnUnexpectedReply();
    if (ReadWholeNumber<int>(GetReplyField("State")) != Chargeable)
        return EnquireOccupation();
    ChargedResNo = BufferedMessage->ResNo;
    SendPosting(false);
}

void TPostingAutomate::HandleOccupation() {
    if (GetReplyName() != pms::ExtensionOccupation && GetReplyName() != pms::RoomOccupation)
        return FailOnUnexpectedReply();
    // Which guest of a shared room pays is a setting, and one that cannot be read is no choice of the first guest.
    const auto shortestStay = Instance.GetConfig().ReadBool("Config", "ChargeShortestStay");
    if (!shortestStay)
        return WaitForRead("the settings", shortestStay.Status().Error);
    const auto found = FindReservation(*shortestStay);
    if (!found)
        return FailOnUnexpectedReply();
    ChargedResNo = *found;
    const int meant = BufferedMessage->ResNo;
    // A "Fail" that does not read whole counts as set: read as 0, it would pass the guest off as the one meant.
    const bool wrongGuest = (meant != 0 && meant != ChargedResNo) || ReadNumberIfAny<int>(GetReplyField("Fail")) != 0;
    if (ChargedResNo == 0)
        HandleNoReservation(wrongGuest);
    else
        SendPosting(wrongGuest);
}

// A number that is no reservation ends the list. One that does not fit is a fault of the reply: read as it stands it
// would be another guest.
std::optional<int> TPostingAutomate::FindReservation(bool shortestStay) const {
    std::vector<int> listed;
    for (const TXmlNode* node : DeviceMessage.FindAll(GetReplyName(), "ResNo")) {
        const auto resNo = ReadNumberIfAny<uint32_t>(DeviceMessage.Get(node));
        if (!resNo)
            return std::nullopt;
        if (*resNo == 0)
            break;
        listed.push_back(static_cast<int>(*resNo));
    }
    if (listed.empty())
        return 0;
    if (std::ranges::find(listed, BufferedMessage->ResNo) != listed.end())
        return BufferedMessage->ResNo;
    return shortestStay ? listed.back() : listed.front();
}

void TPostingAutomate::HandleNoReservation(bool) {
    Fail(Concat(GetTitle(), " failed finally because no reservation was found to charge it. ",
                DescribeCommand(BufferedCommand)));
}

void TPostingAutomate::HandlePostingReply() {
    const auto result = static_cast<TPostingResult>(GetFaultCode());
    if (result == TPostingResult::Success)
        HandleResult();
    else if (!HandleRefusal(result))
        Fail(Concat(DescribeFailure(), "with ", DescribeReply(), ". ", DescribeCommand(BufferedCommand)));
}

void TPostingAutomate::HandleResult() {
    if (GetReplyName() == pms::PostChargeResult)
        PostingSucceeded(ReadWholeNumber<uint32_t>(GetReplyField("Ref")).value_or(0));
    else
        ConcludeUncertain();
}

// The PMS gave no error code, and may well have booked the posting: whoever books it again by hand must look first.
void TPostingAutomate::ConcludeUncertain() {
    const xstring text = Concat(GetTitle(), " with an unknown outcome (resno: ", static_cast<uint32_t>(ChargedResNo),
                                "): the PMS answered with no error code but with the unexpected reply ",
                                DeviceMessage.Str(), ". Please check in the PMS whether it was booked before booking ",
                                "it again. ", DescribeCommand(BufferedCommand));
    Conclude({.FailureLine = text, .InterfaceError = text});
}

void TPostingAutomate::FailOnUnexpectedReply() {
    Fail(Concat(DescribeFailure(), "with ", DescribeReply(), ". ", DescribeCommand(BufferedCommand)));
}

xstring TPostingAutomate::DescribeFailure() const {
    return Concat(GetTitle(), " failed finally (resno: ", static_cast<uint32_t>(ChargedResNo), ") ");
}

xstring TPostingAutomate::DescribeReply() const {
    const uint32_t code = GetFaultCode();
    return Concat("errorcode: ", code, " - ",
                  code != 0 ? GetReplyField("faultstring") : Concat("unexpected reply ", DeviceMessage.Str()));
}

xstring TPostingAutomate::GetTitle() const {
    return PostingName.Mid(0, 1).ToUpper() + PostingName.Mid(1);
}

}  // namespace orvan
