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

    /// The account that the two proofs of a login fit, if it has the right to the GUI.
    std::optional<TGUIAccount> Authenticate(std::string_view salt, std::string_view identityProof,
                                            const xstring& passwordProof);

    /// Sets or removes the customer's account. A refused request changes nothing.
    void PostAccount(TGUICall& call);

private:
    Json::Value ChangeAccount(const Json::Value& request, const TGUIAccount& caller);
    Json::Value SetWebUser(const std::string& user, const std::string& passwordSha1);
    Json::Value ClearWebUser();
    XUserTable ReadBuiltInAccounts() const;

    TGUIHandler& Gui;
    std::optional<TWebUser> WebUser;
};

}  // namespace orvan
