/*
 * Fits the general dispatcher to the two modes of the interface, and asks for the mode at each
 * decision instead of keeping a copy. With a socket server, packets go to the dispatcher automate,
 * and neither the heartbeat nor the postings automate is started. Otherwise raw packets go to the
 * postings automate, which start-up creates if the feature level allows it. Each reading of the
 * configuration also brings the registered user-defined flags into line with the database rows.
 */
#include "orvan/project_dispatcher.h"

#include <algorithm>

#include "db/sql_config.h"
#include "guests/automates.h"
#include "model/packet_template.h"
#include "orvan/exchange/alive_automate.h"
#include "orvan/exchange/inhouse_automate.h"
#include "orvan/exchange/postings_automate.h"
#include "orvan/functions/function_server.h"
#include "orvan/functions/project_search_profiles_automate.h"
#include "orvan/interface.h"
#include "postings/automates.h"
#include "postings/pos_posting.h"

namespace orvan {

TProjectDispatcher::TProjectDispatcher(TInterface& interface) : TDispatcher(interface), Interface(interface) {
    RegisterGuestAutomates(*this);
    RegisterPostingAutomates(*this);
    RegisterFactory<TProjectSearchProfilesAutomate>(TAutomateNumber::SearchProfiles);
    // The mode is looked up when the factory is called, not when it is registered, so it need not
    // be settled while the dispatcher is being constructed.
    RegisterFactory(TAutomateNumber::Dispatcher, [this](TDispatcher&, int) -> std::unique_ptr<TAutomate> {
        if (Interface.IsSocketServerMode())
            return std::make_unique<TProjectDispatcherAutomate>(*this, Interface);
        return std::make_unique<TInhouseAutomate>(*this);
    });
}

void TProjectDispatcher::ReadConfig() {
    TDispatcher::ReadConfig();
    SyncUserDefinedFlags();
}

void TProjectDispatcher::StartAutomates() {
    if (Interface.IsSocketServerMode())
        return;
    StartHeartbeat();
    if (Interface.GetFeatures().PosPostings < TPosLevel::TransferTotals) {
        Interface.Log("insufficient pos posting feature", TLevel::Warning);
        GetReceiptTroubles().Set(TReceiptTroubles::TSubject::PostingsOff,
                                 "POS postings are switched off: the tills' files are not taken.");
    } else {
        StartAutomate(std::make_unique<TOrvanPostingsAutomate>(*this));
    }
}

void TProjectDispatcher::StartHeartbeat() {
    constexpr int DefaultSeconds = 300;
    constexpr auto ShortestPeriod = 15s;
    const std::chrono::seconds period(Interface.GetConfig().GetText("Config", "Alive").ToNumber<int>(DefaultSeconds));
    // Zero switches the heartbeat off. Every other value is raised to at least 15 seconds: 5
    // becomes 15, 60 stays 60, and a negative number also gives 15.
    if (period != 0s)
        StartAutomate(std::make_unique<TOrvanAliveAutomate>(*this, std::max(period, ShortestPeriod)));
}

void TProjectDispatcher::CreateSwitches() {
    if (Interface.IsSocketServerMode())
        Interface.Log("create switches again has no effect at socket server mode", TLevel::Info);
    else
        TDispatcher::CreateSwitches();
}

TAutomateId TProjectDispatcher::GetPacketAutomate(std::string_view name, uint32_t, const TParameters&) {
    constexpr TAutomateId FunctionServer{TAutomateNumber::Dispatcher, FirstAutomateClass};
    constexpr TAutomateId PostingsFile{TAutomateNumber::OrvanPostings, FirstAutomateClass};
    // The id is handed out only if the automate could be loaded; an empty id says that there is no
    // automate for the packet.
    if (Interface.IsSocketServerMode())
        return LoadAutomate(TAutomateNumber::Dispatcher, FirstAutomateClass, 0) ? FunctionServer : TAutomateId{};
    return name == RawPacketName ? PostingsFile : TAutomateId{};
}

void TProjectDispatcher::InitFlags() {
    GetCommandFlags().RegisterFlags("AD,AR,BA,BL,CL,CN,DP,FN,FL,GN,KN,LN,PR,PT,RN,RR");
}

void TProjectDispatcher::FillBalancerSlots(int kind, int queues) {
    Interface.GetPosPosting()->FillBalancerSlots(kind, queues);
}

// Works in two passes over freshly loaded rows. If A and B are registered and the rows name B and
// C, the first pass removes A, the second adds C, and B is not touched.
void TProjectDispatcher::SyncUserDefinedFlags() {
    const auto fields = Interface.GetUserDefinedFields(true);
    TCommandFlags& flags = GetCommandFlags();
    for (const xstring& code : flags.GetRegisteredFlags()) {
        // Flags that are not user-defined must survive without a row, hence the first test.
        if (TCommandFlags::IsUdfFlag(code) &&
            std::ranges::find(fields, code, &TUserDefinedField::Source) == fields.end())
            flags.UnregisterFlag(code);
    }
    for (const TUserDefinedField& field : fields) {
        if (!flags.IsFlagRegistered(field.Source))
            flags.RegisterFlag(field.Source);
    }
}

}  // namespace orvan
