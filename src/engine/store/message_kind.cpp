/*
 * Turns the number of a message kind into its readable name by searching a constant table from the
 * front; nothing is allocated or changed, so threads may call it at the same time without a lock.
 */
#include "engine/store/message_kind.h"

#include <algorithm>

namespace orvan {
namespace {

struct TKindName {
    int Kind;
    // Views a string literal, which lives as long as the program, so callers may keep the view
    // that the lookup hands out.
    std::string_view Name;
};

// Rows are found by their number, not by their position, so their order is free; a kind added to
// the enum without a row here gets an empty name. Names need not be unique: 8 and 29 both read
// "guest wakeup change", so a name cannot be turned back into its kind.
constexpr TKindName KindNames[] = {
    {TMessageKind::Special, "special"},
    {TMessageKind::KivError, "KIV error message"},
    {TMessageKind::GuestcardDelivery, "guestcard delivery"},
    {TMessageKind::RoomStatusChange, "roomstatus change"},
    {TMessageKind::ChangeGuestDetails, "change guest details"},
    {TMessageKind::GuestMessageMarkRead, "guest message mark read"},
    {TMessageKind::VoiceMailBoxChange, "voicemailbox change"},
    {TMessageKind::WakeupAdd, "guest wakeup add"},
    {TMessageKind::WakeupChange, "guest wakeup change"},
    {TMessageKind::WakeupDeleteAndAdd, "guest wakeup delete and add"},
    {TMessageKind::ShowNavigator, "show navigator"},
    {TMessageKind::SendPopup, "send popup message"},
    {TMessageKind::InhouseCheck, "inhouse check"},
    {TMessageKind::RetrieveCheckInStatus, "retrieve checkin status"},
    {TMessageKind::RetrieveGuestDetails, "retrieve guest details"},
    {TMessageKind::RetrieveRoomExtensions, "retrieve room extensions"},
    {TMessageKind::RetrieveGuestWakeup, "retrieve guest wakeup"},
    {TMessageKind::RetrieveGuestMessage, "retrieve guest message"},
    {TMessageKind::RetrieveGuestInvoice, "retrieve guest invoice"},
    {TMessageKind::PbxPosting, "PBX posting"},
    {TMessageKind::SimplePosting, "simple posting"},
    {TMessageKind::ArticlePosting, "article posting"},
    {TMessageKind::PosPosting, "POS posting"},
    {TMessageKind::PosGuestPosting, "POS guest posting"},
    {TMessageKind::PackageCreation, "package creation"},
    {TMessageKind::AdjustAccountingAmount, "adjust accounting amount"},
    {TMessageKind::CheckoutReservation, "checkout reservation"},
    {TMessageKind::SendTableStatistics, "send table statistics"},
    {TMessageKind::AuthorizationSwitch, "authorization switch"},
    {TMessageKind::DeviceWakeupChange, "guest wakeup change"},
    {TMessageKind::GuestMessage, "guest message"},
    {TMessageKind::BillPreview, "bill preview"},
    {TMessageKind::GuestcardChange, "guestcard change"},
    {TMessageKind::DetectionRoutine, "detection routine"},
    {TMessageKind::GetGuestcard, "get guestcard"},
    {TMessageKind::ChangeGuestTask, "change guest task"},
    {TMessageKind::RetrieveGuestTasks, "retrieve guest tasks"},
    {TMessageKind::RetrieveRoomStatus, "retrieve room status"},
    {TMessageKind::ChangeGuestKeys, "change guest keys"},
    {TMessageKind::CheckInReservation, "checkin reservation"},
    {TMessageKind::Esb, "esb"},
};

}  // namespace

std::string_view GetMessageName(int kind) {
    // The search compares the Kind of each row: 22 stops at "POS posting", while 41 matches no row
    // and ends one past the last.
    const auto* found = std::ranges::find(KindNames, kind, &TKindName::Kind);
    // The end must be ruled out before the row is read. The empty view has a null data pointer, so
    // it must not be used as a C string.
    return found == std::end(KindNames) ? std::string_view() : found->Name;
}

}  // namespace orvan
