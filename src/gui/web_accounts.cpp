#include "gui/web_accounts.h"

#include "base/hash/digest.h"
#include "base/json/json.h"
#include "base/text/encoding.h"
#include "base/text/xstream.h"
#include "console/admin_context.h"
#include "console/user_table.h"
#include "db/sql_config.h"
#include "gui/gui_handler.h"

namespace orvan {
namespace {

constexpr std::string_view Section = "WebAccess";
constexpr std::string_view Key = "User";

/// The setting reads "name:digest".
std::optional<TWebAccounts::TWebUser> ParseWebUser(const xstring& setting) {
    TWebAccounts::TWebUser user{xstring(setting).TruncateAt(":"), setting.After(":")};
    return user.Name.empty() || user.Digest.empty() ? std::nullopt : std::optional(user);
}

std::optional<xstring> FindAccountByDigest(const XUserTable& accounts, std::string_view salt, std::string_view proof) {
    for (const xstring& name : accounts.GetNames()) {
        if (EqualsIgnoreCase(TSha1::HexDigest(Concat(salt, Base64Encode(name))), proof))
            return name;
    }
    return std::nullopt;
}

Json::Value Refusal(std::string_view hint = {}) {
    return MakeResult(TGUIResult::InvalidData, hint);
}

}  // namespace

TWebAccounts::TWebAccounts(TGUIHandler& gui) : Gui(gui) {
    GetWebUser();
}

std::optional<TWebAccounts::TWebUser> TWebAccounts::GetWebUser() {
    const TSQLConfig& config = Gui.Instance.GetConfig();
    const auto lock = config.Lock();
    if (config.IsOpen())
        WebUser = ParseWebUser(config.GetText(Section, Key));
    return WebUser;
}

XUserTable TWebAccounts::ReadAccounts() {
    XUserTable accounts = ReadBuiltInAccounts();
    if (const auto customer = GetWebUser())
        accounts.Add(customer->Name, customer->Digest, TRights::Web);
    return accounts;
}

std::optional<xstring> TWebAccounts::Identify(std::string_view salt, std::string_view identityProof) {
    return FindAccountByDigest(ReadAccounts(), salt, identityProof);
}

std::optional<TGUIAccount> TWebAccounts::Authenticate(const xstring& name, const xstring& passwordProof) {
    const XUserTable accounts = ReadAccounts();
    const bool byDayPassword = !accounts.CheckLogin(name, passwordProof, TRights::Web, XUserTable::TPassword::Sha1);
    if (byDayPassword && !accounts.CheckDayLogin(name, passwordProof, TRights::Web))
        return std::nullopt;
    const auto user = byDayPassword ? accounts.Find(name) : accounts.Find(name, passwordProof);
    if (!user)
        return std::nullopt;
    return TGUIAccount{.Name = user->Name,
                       .Description = user->Description,
                       .Rights = static_cast<int32_t>(user->Rights),
                       .Kind = static_cast<int32_t>(user->Kind),
                       .IsDayAccount = byDayPassword};
}

void TWebAccounts::PostAccount(TGUICall& call) {
    const auto request = GetJson(*call.Request);
    call.Json = request ? ChangeAccount(*request, call.Session.Account) : Refusal();
    GetWebUser();
}

Json::Value TWebAccounts::ChangeAccount(const Json::Value& request, const TGUIAccount& caller) {
    const bool clear = JsonMember(request, "clear") == true;
    if (!clear && JsonMember(request, "set") != true)
        return Refusal("unknown action");
    const std::string user = JsonString(request, "user").value_or("");
    if (user.empty())
        return Refusal("missing user");
    if (user == caller.Name || caller.IsDayAccount)
        return Refusal("nice try");
    if (const auto configured = GetWebUser(); configured && configured->Name != user)
        return Refusal("user mismatch");
    return clear ? ClearWebUser() : SetWebUser(user, JsonString(request, "pwd").value_or(""));
}

Json::Value TWebAccounts::SetWebUser(const std::string& user, const std::string& passwordSha1) {
    if (passwordSha1.empty())
        return Refusal("missing pwd");
    const xstring name = xstring(user).ReplaceAll(":", "").ToLower();
    // A setting cannot hold an apostrophe or a zero byte: the stored name would not fit its digest.
    const bool storable = !name.empty() && !name.Contains("'") && name.find('\0') == name.npos;
    if (!storable || ReadBuiltInAccounts().Exists(name))
        return Refusal();
    if (!Gui.Instance.GetConfig().SetValue(Section, Key, Concat(name, ':', XUserTable::Digest(name, passwordSha1))))
        return MakeResult(TGUIResult::DbFailed);

    Json::Value answer = MakeSuccess();
    answer["user"] = user;
    return answer;
}

Json::Value TWebAccounts::ClearWebUser() {
    return Gui.Instance.GetConfig().DeleteValue(Section, Key) ? MakeSuccess() : MakeResult(TGUIResult::DbFailed);
}

XUserTable TWebAccounts::ReadBuiltInAccounts() const {
    return XUserTable::BuildDefault(&Gui.Instance.GetLog());
}

}  // namespace orvan
