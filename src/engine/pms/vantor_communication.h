#pragma once

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "base/thread/shared_lock.h"
#include "engine/pms/vantor_endpoint.h"
#include "model/automate_id.h"
#include "platform/clock.h"

namespace orvan {

class TInstanceContext;
class TVantorClient;
class TVantorSocketServer;
class XXML;

/// What the GUI tells of a PMS that cannot be reached.
struct TPmsTrouble {
    /// When its server was lost, or the activation when it has not answered since.
    platform::TClock::time_point Since;
    bool WasReached = false;  ///< It had answered since the activation.
    std::string Failure;      ///< The last reason, for a reader; empty when none was seen.
};

/// The link to the PMS: its settings, one SOAP client for each hotel, the server for the PMS's calls, and the login
/// cycle that finds out whose server answers.
///
/// Thread-safe, except that `Activate` and `Deactivate` must not overlap. The base class is the link lock. It is never
/// held across network traffic, a wait for a thread or a call into the dispatcher.
class TVantorCommunication : public TSharedLock {
public:
    static constexpr const char* LoginTask = "_kiv_login";
    static constexpr const char* SilenceTask = "_kiv_silence";

    explicit TVantorCommunication(TInstanceContext& instance);
    ~TVantorCommunication();

    /// Reads the link's settings. A function server that cannot be meant is switched off in the configuration.
    void ReadConfig();

    /// Starts the request server and creates the clients; an active link is deactivated first. False when the station
    /// number is not positive (nothing is logged) or no port can be bound.
    bool Activate();

    /// Logs the station out and stops the clients and the server. Waits for their threads. The logout is given up at
    /// `deadline`, or not begun when too little is left.
    void Deactivate(platform::TClock::time_point deadline = platform::TClock::time_point::max());

    /// For a deactivation that is on its way: the clients' connects end, those that begin meanwhile too, until
    /// `Deactivate` lets the logout connect. A login that waits for a silent server holds up the scheduler, and with
    /// it the transition that would stop its client.
    void EndConnects();

    /// The login job: announces the station for every client and schedules its own next run.
    void Login();

    /// Schedules `Login` in place of any run that is due earlier.
    void ScheduleLogin(std::chrono::seconds delay);

    /// Takes every server for lost, without events, so that the next login detects it anew.
    void ResetLogins();

    /// Records that a client's server answered or failed. Takes only the database lock and leaves.
    void SetServerState(bool detected, int client);

    /// Reports a client's server as lost and makes sure that a login follows within 30 seconds.
    void OnLinkFailed(int client);

    /// Has the next `SetServerState` of this client notify the dispatcher even if it brings no news.
    void RequestStateNotification(int client);

    /// True when the link is active and the client's server is detected. `AllClients` ignores the function server.
    bool IsConnected(int client) const;

    /// Records why a client could not reach its server, for `GetTrouble`.
    void NoteFailure(int client, std::string reason);
    /// Nothing while the link is inactive or every hotel's server is detected.
    std::optional<TPmsTrouble> GetTrouble() const;
    /// Where the logins go.
    TVantorEndpoint GetComServer() const;

    /// The server that takes this function for this client.
    TVantorEndpoint GetEndpoint(int client, std::string_view function) const;

    /// Null when there is no such client. One that outlives the deactivation refuses to send.
    std::shared_ptr<TVantorClient> FindClient(int client) const;

    /// As `FindClient`, but nothing when the link lock stays busy for `limit`.
    std::optional<std::shared_ptr<TVantorClient>> TryFindClient(int client, platform::TTimeout limit) const;

    bool HasClient(int client) const { return FindClient(client) != nullptr; }
    std::vector<int> GetClientIds() const;

    /// Forgets the requests that an ended automate has left behind.
    void DropAutomateRequests(int automateNumber, int automateClass);

    /// True while an automate waits for a reply from the PMS.
    bool HasPendingRequests() const;
    /// True when a request of this automate has left, or is leaving, and has not been answered; its ticket may have
    /// lapsed.
    bool HasRequestOf(TAutomateId automate) const;
    /// Has the connections that wait for a reply looked at from time to time, as long as any do, and those closed on
    /// which nothing has arrived for too long. Takes only the scheduler's lock.
    void WatchSilence();

    /// True while an in-house check of the client (or, for `AllClients`, of any) is queued or running.
    bool IsSyncPending(int client) const;
    void SetSyncPending(int client, bool pending);

    /// Marks exactly those clients as pending for which an in-house check is still to be done.
    void RestoreSyncRequests();

    /// Empty until `ReadConfig`.
    std::string GetStationNumber() const;

    /// The address that the PMS is told; empty until it is known.
    std::string GetOwnAddress() const;
    void SetOwnAddress(const std::string& address);

    /// The port of the request server; -1 while it is not listening.
    int GetServerPort() const;

    /// See `TVantorEndpoint::IsConfigured`.
    TVantorEndpoint GetFunctionServer() const;

private:
    using TClients = std::vector<std::shared_ptr<TVantorClient>>;

    TClients GetClients() const;
    void CreateClients();
    void LogoutClients(const TClients& clients, platform::TClock::time_point deadline);

    bool SendLogins();
    bool IsBlockedForGood();
    bool SendLogin(TVantorClient& client);
    XXML BuildLogin(int client) const;
    bool OnMissingResponse();
    void CloseSilentConnections();
    void OnNewDetection(int client);
    bool IsAuditDue();
    bool IsEnding() const;

    TInstanceContext& Instance;

    // Guarded by the link lock.
    TClients Clients;  ///< The function server's is the last.
    std::unique_ptr<TVantorSocketServer> RequestServer;

    /// Guards the fields below. A leaf, so that senders and socket threads can ask while the link lock is busy.
    mutable std::mutex StateMutex;
    std::map<int, bool> LoggedIn;
    std::set<int> SyncPending;
    std::string StationNumber;
    std::string OwnAddress;
    TVantorEndpoint ComServer;
    TVantorEndpoint FunctionServer;
    int ServerPort = -1;
    platform::TClock::time_point LastAudit = platform::TClock::now();
    /// The clients whose next state is told to the dispatcher whatever it is.
    std::set<int> NotifyOnNextState;
    TPmsTrouble Trouble;  ///< Of the hotels' server, as of the activation.

    std::atomic<bool> Active = false;
    std::atomic<bool> FirstDetection = true;
    std::atomic<int> BlockedLogins = 0;
};

}  // namespace orvan
