#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "sql/result.h"

namespace orvan {

class TDispatcher;
class TXmlNode;
class XSOAP;

/// What became of a call from the PMS.
enum class TCallOutcome {
    Taken,      ///< All that it brought is stored.
    Unknown,    ///< No such function here, or a guest list that is no SOAP document.
    NotStored,  ///< The database refused or could not read some of it, and nothing of it remains. The PMS has to send
                ///< it again.
};

/// Turns the PMS's calls into guests, key cards and messages. A member of the dispatcher; thread-safe.
class TPmsCalls {
public:
    explicit TPmsCalls(TDispatcher& dispatcher) : Dispatcher(dispatcher) {}

    /// `body` is the SOAP envelope; "SyncStatus" needs none. Takes the dispatcher lock, and passes on the exception of
    /// a message that cannot be stored.
    TCallOutcome HandleRequest(std::string_view function, const std::string& body = {});

private:
    bool OnAuthorizationSwitch(XSOAP& call) {
        return ReadGuestList(call, "AuthorizationSwitch", "AuthorizationInfo", false);
    }
    bool OnPreAuthorizationSwitch(XSOAP& call) {
        return ReadGuestList(call, "PreAuthorizationSwitch", "PreAuthorizationInfo", true);
    }
    bool OnForecast(XSOAP& call) { return ReadGuestList(call, "Forecast", "ForecastInfo", false); }
    bool OnChangeGuestcard(XSOAP& call);
    bool OnChangeGuestcardResult(XSOAP& call);
    bool OnNewDay(XSOAP& call);
    bool OnSyncStatus(XSOAP& call);
    bool OnRoomStatus(XSOAP& call);

    bool ReadGuestList(XSOAP& call, std::string_view function, std::string_view infoName, bool preCheckIn);
    bool ReadGuest(const XSOAP& call, std::string_view function, const TXmlNode* info, bool preCheckIn);
    /// Logs a number that the call holds and that cannot be read, and raises an interface error. False when the
    /// error could not be stored.
    bool ReportRefusal(std::string_view function, std::string_view field, std::string_view what);
    void AcknowledgeGuestcard(const XSOAP& call, int client);
    bool StoreGuestcard(const XSOAP& call, int client);
    bool StartSync(int client);
    bool QueueInhouseCheck(int client, std::string command);
    /// Nothing when the clients cannot be read, which is reported.
    std::optional<bool> IsServed(int client) const;
    /// Gives false.
    bool ReportUnreadableClients(const SQLite::TSQLStatus& failure) const;

    TDispatcher& Dispatcher;
};

}  // namespace orvan
