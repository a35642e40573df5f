#include "gui/login.h"

#include "console/admin_context.h"
#include "db/sql_config.h"
#include "gui/dashboard.h"
#include "gui/gui_handler.h"
#include "gui/web_accounts.h"
#include "net/http/http_incoming.h"

namespace orvan {
namespace {

constexpr uint16_t SaltLength = 48;

}  // namespace

struct TGUILogin::TAttempt {
    std::string Token;
    std::string IdentityProof;
    std::string PasswordProof;
    std::string Reference;
};

Json::Value TGUILogin::OnLoginJson(const THttpIncoming& request) {
    const TAttempt attempt{.Token = request.GetHeader("x-kiv-t:"),
                           .IdentityProof = request.GetHeader("x-kiv-i:"),
                           .PasswordProof = request.GetHeader("x-kiv-s:"),
                           .Reference = TGUISession::GetRefererReference(request)};
    return attempt.IdentityProof.empty() || attempt.PasswordProof.empty() ? Challenge(attempt) : LogIn(attempt);
}

Json::Value TGUILogin::Challenge(const TAttempt& attempt) {
    const std::string salt = xstring(attempt.PasswordProof).AppendRandom(SaltLength);
    Salts.PutSalt(attempt.Token, {salt, attempt.Reference}, platform::TClock::now());

    Json::Value answer;
    answer["salt"]["id"] = salt;
    answer["success"] = true;
    return answer;
}

Json::Value TGUILogin::LogIn(const TAttempt& attempt) {
    const auto challenge = Salts.TakeSalt(attempt.Token, platform::TClock::now());
    const auto account =
        challenge ? Accounts.Authenticate(challenge->Salt, attempt.IdentityProof, attempt.PasswordProof) : std::nullopt;

    Json::Value answer;
    answer["success"] = account.has_value();
    if (!account)
        return answer;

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
    return answer;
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
