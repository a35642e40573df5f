#pragma once

#include <json/value.h>

#include <string>

#include "gui/salts.h"

namespace orvan {

class TGUIHandler;
class THttpIncoming;
class TWebAccounts;

/// The only way to a session. A page first asks for a salt, then proves the account's name with that salt and the
/// password with its digest.
class TGUILogin {
public:
    TGUILogin(TGUIHandler& gui, TWebAccounts& accounts) : Gui(gui), Accounts(accounts) {}

    /// The answer to either step.
    Json::Value OnLoginJson(const THttpIncoming& request);
    void ClearSalts() { Salts.Clear(); }

private:
    struct TAttempt;

    Json::Value Challenge(const TAttempt& attempt);
    Json::Value LogIn(const TAttempt& attempt);
    /// The view that needs attention first; empty when none does.
    std::string GetStartPage() const;

    TGUIHandler& Gui;
    TWebAccounts& Accounts;
    TSalts Salts;
};

}  // namespace orvan
