#include "guests/search_profiles_automate.h"

#include "engine/context.h"
#include "model/amount.h"

namespace orvan {
namespace {

/// How long a caller waits, for its turn and then for the PMS.
constexpr std::chrono::seconds Patience = 30s;

constexpr TPmsQuestion Search{"SearchProfiles", "SearchProfiles sent", "SearchProfilesResult", Patience};

TProfile ReadProfile(const std::vector<TXmlNode*>& fields) {
    TProfile profile;
    for (const TXmlNode* field : fields) {
        const xstring& text = field->GetValue();
        const bool isAmount = field->GetName() == "GuestCredit" && !text.empty();
        profile.emplace(field->GetName(), isAmount ? TAmount(text).WithDecimals(2).Format() : text);
    }
    return profile;
}

}  // namespace

TSearchProfilesAutomate::TSearchProfilesAutomate(TDispatcher& dispatcher)
    : TRequestAutomate(dispatcher, TAutomateNumber::SearchProfiles, {TMessageKind::RetrieveGuestDetails}, {Search}) {}

void TSearchProfilesAutomate::Begin() {
    if (!Instance.GetFeatures().AuthorizationSwitch || !Instance.VantorVersionAtLeast(19, 520))
        return SetIdle();
    if (xtime(BufferedCommand.GetInt64("TS")).IsElapsed(Patience.count()))
        return GiveUp("request timeout");

    // The name goes as the caller wrote it, in the envelope's own charset.
    if (!Ask(Search, {TRequestField("LastName", BufferedCommand.Get("LN")).If(BufferedCommand.Exist("LN")),
                      TRequestField("ProfileNo", BufferedCommand.GetUInt("KN")).If(BufferedCommand.Exist("KN"))}))
        GiveUp("vantor unavailable");
}

void TSearchProfilesAutomate::OnAnswer() {
    std::vector<TProfile> profiles;
    for (const TXmlNode* entry : GetReplyEntries("Profile")) {
        if (!DeviceMessage.Get(entry, "ProfileNo").empty())
            profiles.push_back(ReadProfile(DeviceMessage.Children(entry)));
    }
    OnProfilesFound(profiles);
    SetIdle();
}

void TSearchProfilesAutomate::OnUnexpectedAnswer() {
    OnSearchFailed(GetFaultCode(), FaultText);
    SetIdle();
}

void TSearchProfilesAutomate::OnTimeout() {
    if (IsTerminateRequested())
        SetIdle(TIdleReason::Cleanup);
    else
        GiveUp("vantor request timeout");
}

void TSearchProfilesAutomate::GiveUp(const xstring& reason) {
    OnSearchFailed(Unanswered, reason);
    SetIdle(TIdleReason::Cleanup);
}

}  // namespace orvan
