#pragma once

#include <string_view>

namespace orvan {

/// What a message asks for: its MessageID. A stored row may hold any number, so kinds travel as plain ints.
///
/// Many kinds bear the name of the automate that carries them out, but not its number: a POS posting is the kind
/// `TMessageKind::PosPosting` (22) for the automate `TAutomateNumber::PosPosting` (33).
struct TMessageKind {
    enum : int {
        Special = 0,  ///< Never delivered.
        KivError = 1,
        GuestcardDelivery = 2,
        RoomStatusChange = 3,
        ChangeGuestDetails = 4,
        GuestMessageMarkRead = 5,
        VoiceMailBoxChange = 6,
        WakeupAdd = 7,
        WakeupChange = 8,
        WakeupDeleteAndAdd = 9,
        ShowNavigator = 10,
        SendPopup = 11,
        InhouseCheck = 12,
        RetrieveCheckInStatus = 13,
        RetrieveGuestDetails = 14,
        RetrieveRoomExtensions = 15,
        RetrieveGuestWakeup = 16,
        RetrieveGuestMessage = 17,
        RetrieveGuestInvoice = 18,
        PbxPosting = 19,
        SimplePosting = 20,
        ArticlePosting = 21,
        PosPosting = 22,
        PosGuestPosting = 23,
        PackageCreation = 24,
        AdjustAccountingAmount = 25,
        CheckoutReservation = 26,
        SendTableStatistics = 27,
        AuthorizationSwitch = 28,
        DeviceWakeupChange = 29,
        GuestMessage = 30,
        BillPreview = 31,
        GuestcardChange = 32,
        DetectionRoutine = 33,
        GetGuestcard = 34,
        ChangeGuestTask = 35,
        RetrieveGuestTasks = 36,
        RetrieveRoomStatus = 37,
        ChangeGuestKeys = 38,
        CheckInReservation = 39,
        Esb = 40,
    };
};

/// The name that is stored and logged with a message; empty for an unknown kind.
std::string_view GetMessageName(int kind);

}  // namespace orvan
