#pragma once

#include <optional>
#include <string_view>

#include "base/text/xstring.h"
#include "gui/call.h"

namespace orvan {

class TGUIHandler;
class XUserTable;

/// Who may log in to the GUI: the accounts of "access.json", and one of the customer's own from the settings.
class TWebAccounts {
public:
    struct TWebUser {
        xstring Name;
        xstring Digest;
    };

    explicit TWebAccounts(TGUIHandler& gui);

    /// The customer's account; while the database is closed, as it was last seen.
    std::optional<TWebUser> GetWebUser();

    /// The name that the first proof of a login fits; nothing when it fits none.
    std::optional<xstring> Identify(std::string_view salt, std::string_view identityProof);
    /// The account of that name that the second proof fits, if it has the right to the GUI.
    std::optional<TGUIAccount> Authenticate(const xstring& name, const xstring& passwordProof);

    /// Sets or removes the customer's account. A refused request changes nothing.
    void PostAccount(TGUICall& call);

private:
    Json::Value ChangeAccount(const Json::Value& request, const TGUIAccount& caller);
    Json::Value SetWebUser(const std::string& user, const std::string& passwordSha1);
    Json::Value ClearWebUser();
    XUserTable ReadBuiltInAccounts() const;
    /// With the customer's.
    XUserTable ReadAccounts();

    TGUIHandler& Gui;
    std::optional<TWebUser> WebUser;
};

}  // namespace orvan
