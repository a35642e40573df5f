#include "gui/login.h"

#include <algorithm>
#include <optional>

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

TGUILogin::TGUILogin(TGUIHandler& gui, TWebAccounts& accounts)
    : Gui(gui),
      Accounts(accounts),
      Failures(std::make_shared<TLoginFailures>(gui.Instance.GetLog(), gui.Instance.GetScheduler())) {}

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
        if (Failures->Count(attempt.Client, now + checked.Wait))
            Gui.Audit(Concat("login ", Naming(name), "failed unchecked (client: ", attempt.Client,
                             "), during the wait after a failure, which ends in ", checked.Wait.count(), " ms"));
        return {answer};
    }
    const auto delay = Delays().Fail(name.value_or(""), attempt.Client, now);
    if (Failures->Count(attempt.Client, now + delay))
        Gui.Audit(Concat("login ", Naming(name), "failed (client: ", attempt.Client, ")",
                         checked.IsEarly() ? ", during the wait after a failure" : "", ", the next try waits ",
                         delay.count(), " ms"));
    return {answer, delay};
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
