// The posting engine and the call-charge calculation follow the database and their settings.
#include <algorithm>

#include "core/instance.h"
#include "core/interface_database.h"
#include "engine/dispatch/dispatcher.h"
#include "postings/call_calculation.h"
#include "postings/pos_posting.h"
#include "sql/read_watch.h"

namespace orvan {
namespace {

constexpr int CallKinds[] = {TMessageKind::PbxPosting};
constexpr int PostingKinds[] = {TMessageKind::SimplePosting,   TMessageKind::ArticlePosting,
                                TMessageKind::PosPosting,      TMessageKind::PosGuestPosting,
                                TMessageKind::PackageCreation, TMessageKind::AdjustAccountingAmount};

}  // namespace

std::shared_ptr<TCallCalculation> TInstance::GetCallCalculation() {
    std::lock_guard lock(StateMutex);
    return CallCalculation;
}

void TInstance::ActivatePostings(bool keepTables) {
    if (PosPosting)
        PosPosting->Activate(keepTables && PosPosting->IsActive());
    // The calculation always takes a new table object over the database that was connected.
    ApplyCallFeature(false);
}

void TInstance::DisconnectDatabase() {
    if (PosPosting)
        PosPosting->Deactivate();
    if (const auto calculation = GetCallCalculation())
        calculation->Deactivate();
    Database->Disconnect();
}

void TInstance::ApplyCallFeature(bool keep) {
    const TFeatureSet features = GetFeatures();
    auto calculation = GetCallCalculation();
    if (!features.CallFeature || features.CallLevel == TCallLevel::Nothing)
        calculation.reset();
    else if (calculation)
        calculation->Activate(keep);
    else
        calculation = std::make_shared<TCallCalculation>(*this);

    std::lock_guard lock(StateMutex);
    CallCalculation.swap(calculation);
}

/// True when the automates of these kinds are gone, so that their settings can be reloaded. While such messages are
/// stored it schedules a restart instead, which lets the running requests finish and reloads everything.
bool TInstance::RetireAutomates(std::span<const int> kinds) {
    TMessages& store = Dispatcher->GetMessageStore();
    const TDeliveryPause pause(store);  // A posting that arrives after the look must not reach an automate that goes.
    // A message that cannot be looked for may be there.
    const auto mayExist = [&](int kind) {
        const auto exists = store.ExistsMessage(kind);
        return !exists || *exists;
    };
    if (std::ranges::any_of(kinds, mayExist)) {
        ScheduleRestart(false);
        return false;
    }
    for (const int kind : kinds)
        Dispatcher->RemoveAutomatesForMessageType(kind);
    return true;
}

// Settings that cannot be read leave those in use, and the restart reads them again with the rest, or refuses to go on
// without them.

void TInstance::ReloadPostingSettings() {
    if (IsActive() && PosPosting && RetireAutomates(PostingKinds) && !PosPosting->Activate(true))
        ScheduleRestart(false);
}

void TInstance::ReloadCallCharges() {
    // An inactive interface reloads them too, because the GUI's test calculation uses them.
    const auto calculation = GetCallCalculation();
    if (calculation && GetDatabase().IsOpen() && (!IsActive() || RetireAutomates(CallKinds)) &&
        !calculation->Activate(false))
        ScheduleRestart(false);
}

void TInstance::ApplyFeatures() {
    if (!IsActive() || !RetireAutomates(CallKinds))
        return;
    const SQLite::TReadWatch reads;
    ApplyCallFeature(true);
    if (reads.Failed())
        ScheduleRestart(false);
}

}  // namespace orvan
