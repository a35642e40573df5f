#include "gui/login.h"

#include "base/text/xstream.h"
#include "console/admin_context.h"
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
    Salts.PutSalt(attempt.Token, {salt, attempt.Reference}, attempt.Client, platform::TClock::now());

    Json::Value answer;
    answer["salt"]["id"] = salt;
    answer["success"] = true;
    return answer;
}

TGUILogin::TOutcome TGUILogin::LogIn(const TAttempt& attempt) {
    const auto now = platform::TClock::now();
    const auto challenge = Salts.TakeSalt(attempt.Token, now);
    const auto name = challenge ? Accounts.Identify(challenge->Salt, attempt.IdentityProof) : std::nullopt;
    // A try that comes during the wait is checked all the same, and only its answer waits: so a stranger's failures
    // cannot keep the owner of the account out, and a guess is worth no more for coming early.
    const auto wait = Delays.GetWait(name.value_or(""), attempt.Client, now);
    const bool early = wait > 0ms;
    const bool noted = early && Delays.NoteEarlyTry(name.value_or(""), attempt.Client, now);
    const auto account = name ? Accounts.Authenticate(*name, attempt.PasswordProof) : std::nullopt;
    if (!account)
        return Fail(attempt, name, early, noted);
    Delays.Succeed(*name, attempt.Client);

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
    if (early)
        Gui.Audit(Concat("login ", Naming(name), "accepted during the wait after a failure (client: ", attempt.Client,
                         "), answered in ", wait.count(), " ms"));
    return {answer, wait};
}

TGUILogin::TOutcome TGUILogin::Fail(const TAttempt& attempt, const std::optional<xstring>& name, bool early,
                                    bool noted) {
    const auto delay = Delays.Fail(name.value_or(""), attempt.Client, platform::TClock::now());
    if (!early || noted)
        Gui.Audit(Concat("login ", Naming(name), "failed (client: ", attempt.Client, ")",
                         early ? ", during the wait after a failure" : "", ", the next try waits ", delay.count(),
                         " ms"));
    Json::Value answer;
    answer["success"] = false;
    return {answer, delay};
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
