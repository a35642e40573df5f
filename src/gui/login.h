#pragma once

#include <json/value.h>

#include <memory>
#include <string>

#include "base/text/xstring.h"
#include "console/login_delays.h"
#include "gui/login_failures.h"
#include "gui/salts.h"
#include "platform/socket_types.h"

namespace orvan {

class TGUIHandler;
class THttpIncoming;
class THttpOutgoingResponse;
class TWebAccounts;

/// The only way to a session. A page first asks for a salt, then proves the account's name with that salt and the
/// password with its digest.
class TGUILogin {
public:
    TGUILogin(TGUIHandler& gui, TWebAccounts& accounts);

    /// Answers either step. A failed login is answered only after the delay that it puts on the next try, and one that
    /// comes during such a delay only after it; the response then leaves the answer to the socket: it is cleared. A
    /// challenge whose salt cannot be kept fails.
    void OnLoginJson(const THttpIncoming& request, TSocket socket, THttpOutgoingResponse& response);
    void ClearSalts() { Salts.Clear(); }

private:
    struct TAttempt;
    struct TOutcome {
        Json::Value Answer;
        platform::TTimeout Delay{0};
    };

    Json::Value Challenge(const TAttempt& attempt);
    TOutcome LogIn(const TAttempt& attempt);
    /// Counts the failure of a try that was checked, and says so in the log, as it does of one that was not.
    TOutcome Fail(const TAttempt& attempt, const std::optional<xstring>& name, const TLoginDelays::TTry& checked);
    /// The view that needs attention first; empty when none does.
    std::string GetStartPage() const;

    TGUIHandler& Gui;
    TWebAccounts& Accounts;
    /// The console's: a stranger who guesses over both ports waits as long.
    TLoginDelays& Delays() const;

    TSalts Salts;
    /// Shared with the task that logs the counts, which may run after the GUI has gone.
    const std::shared_ptr<TLoginFailures> Failures;
};

}  // namespace orvan
