#include "guests/search_profiles_automate.h"

#include "base/text/printable.h"
#include "base/text/xstream.h"
#include "engine/context.h"
#include "model/amount.h"
#include "platform/clock.h"
#include "platform/process_figures.h"

namespace orvan {
namespace {

/// How long a caller waits, for its turn and then for the PMS.
constexpr std::chrono::seconds Patience = 30s;

// The fields of a request's time: the wall clock, and the monotonic clock in milliseconds of the process that read it.
constexpr std::string_view WallStamp = "TS";
constexpr std::string_view MonotonicStamp = "MT";
constexpr std::string_view StampingProcess = "MP";

std::chrono::milliseconds MonotonicNow() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(platform::TClock::now().time_since_epoch());
}

constexpr TPmsQuestion Search{"SearchProfiles", "SearchProfiles sent", "SearchProfilesResult", Patience};

/// An amount that does not read whole is left out, and its text added to `refused`: read as far as it goes, a credit
/// of "1,000.00" would be shown as 1.00.
TProfile ReadProfile(const std::vector<TXmlNode*>& fields, std::vector<xstring>& refused) {
    TProfile profile;
    for (const TXmlNode* field : fields) {
        const xstring& text = field->GetValue();
        if (field->GetName() != "GuestCredit" || text.empty())
            profile.emplace(field->GetName(), text);
        else if (const auto amount = TAmount::Parse(text))
            profile.emplace(field->GetName(), amount->WithDecimals(2).Format());
        else
            refused.push_back(text);
    }
    return profile;
}

}  // namespace

TSearchProfilesAutomate::TSearchProfilesAutomate(TDispatcher& dispatcher)
    : TRequestAutomate(dispatcher, TAutomateNumber::SearchProfiles, {TMessageKind::RetrieveGuestDetails}, {Search}) {}

void TSearchProfilesAutomate::Begin() {
    if (!Instance.GetFeatures().AuthorizationSwitch || !Instance.VantorVersionAtLeast(19, 520))
        return SetIdle();
    if (IsStale())
        return GiveUp("request timeout");

    // The name goes as the caller wrote it, in the envelope's own charset.
    if (!Ask(Search, {TRequestField("LastName", BufferedCommand.Get("LN")).If(BufferedCommand.Exist("LN")),
                      TRequestField("ProfileNo", BufferedCommand.GetUInt("KN")).If(BufferedCommand.Exist("KN"))}))
        GiveUp("vantor unavailable");
}

void TSearchProfilesAutomate::OnAnswer() {
    std::vector<TProfile> profiles;
    for (const TXmlNode* entry : GetReplyEntries("Profile")) {
        const xstring number = DeviceMessage.Get(entry, "ProfileNo");
        if (number.empty())
            continue;
        std::vector<xstring> refused;
        profiles.push_back(ReadProfile(DeviceMessage.Children(entry), refused));
        for (const xstring& text : refused) {
            const xstring report = Concat("the GuestCredit '", text, "' of profile ", number,
                                          " is no amount, so the till is not given it");
            Log(Printable(report), ReportedAmounts.IsNew(report) ? TLevel::Error : TLevel::Warning);
        }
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

void TSearchProfilesAutomate::StampRequest(TXmlFlags& command) {
    command.AddInt64(WallStamp, xtime::Now().Raw());
    command.AddInt64(MonotonicStamp, MonotonicNow().count());
    command.AddInt64(StampingProcess, platform::CurrentProcessId());
}

/// A request that an earlier run of the program took goes by the wall clock, the only one that outlives a process.
bool TSearchProfilesAutomate::IsStale() const {
    if (BufferedCommand.Exist(MonotonicStamp) &&
        BufferedCommand.GetInt64(StampingProcess) == static_cast<int64_t>(platform::CurrentProcessId())) {
        const auto waited = MonotonicNow() - std::chrono::milliseconds(BufferedCommand.GetInt64(MonotonicStamp));
        return waited < 0ms || waited >= Patience;
    }
    return xtime(BufferedCommand.GetInt64(WallStamp)).IsElapsed(Patience.count());
}

void TSearchProfilesAutomate::GiveUp(const xstring& reason) {
    OnSearchFailed(Unanswered, reason);
    SetIdle(TIdleReason::Cleanup);
}

}  // namespace orvan
