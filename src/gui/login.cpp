#include "gui/login.h"

#include <algorithm>
#include <map>
#include <mutex>
#include <optional>

#include "base/log/log.h"
#include "base/scheduler/scheduler.h"
#include "base/text/xstream.h"
#include "console/admin_context.h"
#include "console/console_server.h"
#include "db/sql_config.h"
#include "gui/dashboard.h"
#include "gui/gui_handler.h"
#include "gui/gui_server.h"
#include "gui/web_accounts.h"
#include "net/http/http_incoming.h"
#include "net/http/http_outgoing.h"

namespace orvan {
namespace {

constexpr uint16_t SaltLength = 48;
constexpr const char* TallyTask = "_gui_login_failures";

std::string Naming(const std::optional<xstring>& account) {
    return account ? Concat("of '", *account, "' ") : std::string();
}

}  // namespace

struct TGUILogin::TAttempt {
    std::string Token;
    std::string IdentityProof;
    std::string PasswordProof;
    std::string Reference;
    std::string Client;  ///< the peer's address
};

void TGUILogin::OnLoginJson(const THttpIncoming& request, TSocket socket, THttpOutgoingResponse& response) {
    TWebServer& server = Gui.Server.GetWebServer();
    const TAttempt attempt{.Token = request.GetHeader("x-kiv-t:"),
                           .IdentityProof = request.GetHeader("x-kiv-i:"),
                           .PasswordProof = request.GetHeader("x-kiv-s:"),
                           .Reference = TGUISession::GetRefererReference(request),
                           .Client = server.GetPeerAddress(socket)};
    const TOutcome outcome =
        attempt.IdentityProof.empty() || attempt.PasswordProof.empty() ? TOutcome{Challenge(attempt)} : LogIn(attempt);
    response = THttpOutgoingResponse(outcome.Answer);
    if (outcome.Delay <= 0ms)
        return;
    // Not a sleep: the other clients of the web server's thread are served meanwhile.
    response.SetHeader("Cache-Control", "private, no-store, must-revalidate, no-cache");
    server.WriteLater(socket, response.Get(), outcome.Delay,
                      request.IsConnectionClose() ? TAfterSend::Close : TAfterSend::KeepOpen);
    response.Clear();
}

Json::Value TGUILogin::Challenge(const TAttempt& attempt) {
    const std::string salt = xstring(attempt.PasswordProof).AppendRandom(SaltLength);
    Json::Value answer;
    // A salt that is not kept could only fail the login that follows.
    const bool kept = Salts.PutSalt(attempt.Token, {salt, attempt.Reference}, attempt.Client, platform::TClock::now());
    if (kept)
        answer["salt"]["id"] = salt;
    answer["success"] = kept;
    return answer;
}

TGUILogin::TOutcome TGUILogin::LogIn(const TAttempt& attempt) {
    const auto now = platform::TClock::now();
    const auto challenge = Salts.TakeSalt(attempt.Token, now);
    if (!challenge) {
        // Pushed out, or too old: nothing can be checked, and nothing is charged. The page asks for another one.
        Json::Value answer;
        answer["success"] = false;
        answer["expired"] = true;
        return {answer};
    }
    const auto name = Accounts.Identify(challenge->Salt, attempt.IdentityProof);
    // However many connections they come over, one guess of an account from an address is checked in each wait. One
    // from another address is checked all the same, so that a stranger's failures cannot keep the owner out.
    const TLoginDelays::TTry checked = Delays().Begin(name.value_or(""), attempt.Client, now);
    const auto account = name && checked.Checked ? Accounts.Authenticate(*name, attempt.PasswordProof) : std::nullopt;
    if (!account)
        return Fail(attempt, name, checked);
    Delays().Succeed(*name, attempt.Client);

    Json::Value answer;
    answer["success"] = true;
    const TGUISessionInfo& session = Gui.Sessions.RegisterSession(*account);
    Gui.Audit("register session", session);
    Json::Value& entry = answer["session"];
    entry["id"] = ToText(session.Id);
    entry["location"] = "/kiv/index.html";
    if (!attempt.Reference.empty() && attempt.Reference == challenge->Reference) {
        Gui.Sessions.SetReference(attempt.Reference, session.Id);
        entry["ref"] = true;
        if (const std::string hint = GetStartPage(); !hint.empty())
            entry["hash"] = hint;
    }
    if (checked.IsEarly())
        Gui.Audit(Concat("login ", Naming(name), "accepted during the wait after a failure (client: ", attempt.Client,
                         "), answered in ", checked.Wait.count(), " ms"));
    return {answer, checked.Wait};
}

TGUILogin::TOutcome TGUILogin::Fail(const TAttempt& attempt, const std::optional<xstring>& name,
                                    const TLoginDelays::TTry& checked) {
    Json::Value answer;
    answer["success"] = false;
    const auto now = platform::TClock::now();
    // Answered at once, so that the owner behind a stranger's address hears when a try will be looked at.
    if (!checked.Checked) {
        answer["checked"] = false;
        answer["retry"] = static_cast<Json::Int64>(checked.Wait.count());
        if (Tally(attempt.Client, now + checked.Wait))
            Gui.Audit(Concat("login ", Naming(name), "failed unchecked (client: ", attempt.Client,
                             "), during the wait after a failure, which ends in ", checked.Wait.count(), " ms"));
        return {answer};
    }
    const auto delay = Delays().Fail(name.value_or(""), attempt.Client, now);
    if (Tally(attempt.Client, now + delay))
        Gui.Audit(Concat("login ", Naming(name), "failed (client: ", attempt.Client, ")",
                         checked.IsEarly() ? ", during the wait after a failure" : "", ", the next try waits ",
                         delay.count(), " ms"));
    return {answer, delay};
}

/// The failures of each address in its present wait.
struct TGUILogin::TFailures {
    using TTime = platform::TClock::time_point;
    struct TTally {
        TTime End;
        int Further = 0;
    };
    static constexpr size_t MaxAddresses = 4096;
    /// However many addresses a stranger has, no more than this many have their first failure logged in a round; the
    /// failures from the others are logged as one count at the round's end.
    static constexpr size_t LinesPerRound = 16;
    static constexpr platform::TTimeout Round = TLoginDelays::LongestDelay;

    explicit TFailures(TLog& log) : Log(log) {}

    /// True when the first failure of an address in its wait may have a line; otherwise it is counted with the others.
    bool TakeLine(TTime now) {
        if (now >= RoundEnd) {
            RoundEnd = now + platform::LongWait(Round);
            Lines = 0;
        }
        if (Lines < LinesPerRound) {
            ++Lines;
            return true;
        }
        ++Others.Further;
        Others.End = RoundEnd;
        return false;
    }

    /// When the next count is due, if any is.
    std::optional<TTime> NextEnd() const {
        std::optional<TTime> next;
        if (Others.Further > 0)
            next = Others.End;
        for (const auto& [client, tally] : Tallies) {
            if (!next || tally.End < *next)
                next = tally.End;
        }
        return next;
    }

    /// Logs the counts of the waits that have ended; with `makeRoom`, also drops the addresses that have none.
    void Report(platform::TClock::time_point now, bool makeRoom) {
        for (auto entry = Tallies.begin(); entry != Tallies.end();) {
            const auto& [client, tally] = *entry;
            if (tally.End > now && !(makeRoom && tally.Further == 0)) {
                ++entry;
                continue;
            }
            Report(client, tally);
            entry = Tallies.erase(entry);
        }
        if (Others.Further > 0 && Others.End <= now) {
            Log.Log(Concat("gui: ", Others.Further, " further logins failed from other clients"), TLevel::Info);
            Others = {};
        }
    }

    void Report(const std::string& client, const TTally& tally) const {
        if (tally.Further > 0)
            Log.Log(Concat("gui: ", tally.Further, " further logins failed (client: ", client,
                           "), during the wait after a failure"),
                    TLevel::Info);
    }

    TLog& Log;
    std::mutex Mutex;                       // a leaf
    std::map<std::string, TTally> Tallies;  // guarded by Mutex; by address
    TTally Others;                          // guarded by Mutex; of the addresses beyond the round's lines
    TTime RoundEnd;                         // guarded by Mutex
    size_t Lines = 0;                       // guarded by Mutex; in the present round
};

TGUILogin::TGUILogin(TGUIHandler& gui, TWebAccounts& accounts)
    : Gui(gui), Accounts(accounts), Failures(std::make_shared<TFailures>(gui.Instance.GetLog())) {}

bool TGUILogin::Tally(const std::string& client, platform::TClock::time_point waitEnd) {
    const auto now = platform::TClock::now();
    bool logged = true;
    {
        std::lock_guard lock(Failures->Mutex);
        auto& tallies = Failures->Tallies;
        if (const auto found = tallies.find(client); found != tallies.end()) {
            if (found->second.End > now) {
                ++found->second.Further;
                found->second.End = std::max(found->second.End, waitEnd);
                return false;
            }
            // Its wait is over, though the task that reports it has not run yet.
            Failures->Report(client, found->second);
        }
        if (tallies.size() >= TFailures::MaxAddresses)
            Failures->Report(now, true);
        logged = Failures->TakeLine(now);
        if (logged)
            tallies.insert_or_assign(client, TFailures::TTally{.End = waitEnd});
        else
            waitEnd = Failures->Others.End;
    }
    // Fixed, as the wait has been shortened already where it is. A later task of the name is replaced, as this one
    // reports whatever has ended by then; the wait may grow, and so the task puts its successor to the next end.
    const std::weak_ptr<TFailures> failures = Failures;
    TScheduler& scheduler = Gui.Instance.GetScheduler();
    const auto report = [failures, &scheduler](const auto& self) -> void {
        const auto held = failures.lock();
        if (!held)
            return;
        std::lock_guard lock(held->Mutex);
        const auto now = platform::TClock::now();
        held->Report(now, false);
        if (const auto next = held->NextEnd())
            scheduler.AddTask([self] { self(self); }, platform::TimeUntil(*next) + 1ms, TallyTask,
                              TTaskFlags::ReplaceLater | TTaskFlags::Quiet | TTaskFlags::Fixed);
    };
    scheduler.AddTask([report] { report(report); }, platform::TimeUntil(waitEnd) + 1ms, TallyTask,
                      TTaskFlags::ReplaceLater | TTaskFlags::Quiet | TTaskFlags::Fixed);
    return logged;
}

TLoginDelays& TGUILogin::Delays() const {
    return Gui.Instance.GetConsoleServer().GetLoginDelays();
}

std::string TGUILogin::GetStartPage() const {
    TAdminContext& instance = Gui.Instance;
    const xstring station =
        instance.GetConfig().GetText("System", "StationNumber", std::to_string(instance.GetDefaultStationNumber()));
    if (station.ToNumber<int64_t>() == 0)
        return "config.kiv";
    return HasDeviceError(instance) ? "config.device" : "";
}

}  // namespace orvan
