/*
 * Carries room status both ways: one automate turns a message into a RoomStatus request and leaves
 * the answer to the inherited handlers, the other asks for a hotel's rooms and gives each Room
 * entry of the answer to the dispatcher.
 */
#include "guests/room_status_automates.h"

#include "engine/context.h"
#include "engine/dispatch/dispatcher.h"
#include "engine/pms/vantor_communication.h"

namespace orvan {
namespace {

constexpr TPmsQuestion RoomStatus{"RoomStatus", "Room status change sent", "RoomStatus"};
// No Timeout is given, so the wait is platform::Infinite, and OnTrigger can end it when no answer
// comes.
constexpr TPmsQuestion StatusInquiry{"RoomStatusInquiry", "RoomStatusInquiry sent", "RoomStatusInquiry"};

/// How often a broken-off inquiry is repeated without a pause.
constexpr int PromptRetries = 4;

}  // namespace

TChangeRoomStatusAutomate::TChangeRoomStatusAutomate(TDispatcher& dispatcher)
    : TRequestAutomate(dispatcher, TAutomateNumber::ChangeRoomStatus, {TMessageKind::RoomStatusChange}, {RoomStatus}) {}

void TChangeRoomStatusAutomate::Begin() {
    const auto ifGiven = [&](std::string_view name, std::string_view code) {
        const xstring value = BufferedCommand.Get(code);
        return TRequestField(name, value).If(!value.empty());
    };
    // A second If replaces the first instead of adding to it, so its condition must itself rule
    // out an empty value, as IsSendableRoomName does. A maid of 0 is left out.
    Ask(RoomStatus, {HotelField(),
                     {"StationID", Instance.GetVantor().GetStationNumber()},
                     ifGiven("Extension", "EX"),
                     ifGiven("Room", "RM").If(IsSendableRoomName(Room().RoomName)),
                     ifGiven("Status", "ST"),
                     ifGiven("Occupied", "OC"),
                     ifGiven("Maid", "UN").If(BufferedCommand.GetInt("UN") != 0)});
}

TRoomStatusCheckAutomate::TRoomStatusCheckAutomate(TDispatcher& dispatcher)
    : TRequestAutomate(dispatcher, TAutomateNumber::RoomStatusCheck, {TMessageKind::RetrieveRoomStatus},
                       {StatusInquiry}) {}

void TRoomStatusCheckAutomate::Begin() {
    AskIf(Instance.GetFeatures().RoomStatus && Instance.VantorVersionAtLeast(19, 10), StatusInquiry, {HotelField()});
}

void TRoomStatusCheckAutomate::OnAnswer() {
    for (const TXmlNode* room : GetReplyEntries("Room")) {
        Dispatcher.OnRoomStatus({Client(), DeviceMessage.Get(room, "RoomNo")},
                                ReadInt32(DeviceMessage.Get(room, "Status")).value_or(0));
    }
    SetIdle();
}

void TRoomStatusCheckAutomate::OnTrigger(bool) {
    // Nothing is broken off or counted while idle or busy. Counting from 0, the first four
    // triggers give Timeout, and the fifth, as 5 > 4, gives SocketDataError.
    if (GetState() != IdleState && GetState() != BusyState)
        SetIdle(++Retries > PromptRetries ? TIdleReason::SocketDataError : TIdleReason::Timeout);
}

}  // namespace orvan
