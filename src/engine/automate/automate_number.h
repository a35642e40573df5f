#pragma once

namespace orvan {

/// The numbers by which messages address automates and the factory builds them. They are stored with the messages.
///
/// A name here may also be that of a message kind, with another number: `TAutomateNumber::PosPosting` (33) carries out
/// the kind `TMessageKind::PosPosting` (22).
struct TAutomateNumber {
    enum : int {
        /// An automate, `TDispatcherAutomate` or the program's own; not `TDispatcher`. In this program it writes
        /// INHOUSE.DAT, so an authorization switch queued for it asks for a new file; in socket-server mode it is the
        /// function server.
        Dispatcher = 1,
        InhouseCheck = 2,
        GetCheckInStatus = 3,
        GetGuestDetails = 4,
        KivErrorMessage = 5,
        GetExtensions = 6,
        GetGuestWakeup = 7,
        GetGuestMessage = 9,
        DeliverGuestcards = 10,
        CheckoutReservation = 11,
        AccountingAmountAdjusting = 12,
        CheckInReservation = 13,
        ChangeGuestDetails = 14,
        GetGuestInvoice = 15,
        GuestMessageMarkRead = 16,
        ChangeVoiceMailBox = 17,
        ChangeRoomStatus = 18,
        GetGuestcard = 19,  ///< Asked for, but never built.
        Wakeup = 20,
        RoomStatusCheck = 26,
        SearchProfiles = 27,
        ChangeGuestKey = 29,
        PbxPosting = 31,
        SimplePosting = 32,
        PosPosting = 33,
        PosGuestPosting = 34,
        PackageCreation = 35,
        ArticlePosting = 36,
        Parked = 99,  ///< Messages for this number are never delivered.
        OrvanPostings = 100,
        OrvanAlive = 101,
    };
};

/// The class of an automate that is the only one of its number.
inline constexpr int FirstAutomateClass = 1;
/// In a message, the class that lets the dispatcher choose the automate.
inline constexpr int AnyAutomateClass = 0;
/// In the log, the class of someone who finishes a message and is no automate.
inline constexpr int NoAutomateClass = -1;

}  // namespace orvan
