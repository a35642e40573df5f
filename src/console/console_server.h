#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "base/log/log_entry.h"
#include "base/scheduler/line_tally.h"
#include "console/login_delays.h"
#include "net/socket/socket_base.h"

namespace orvan {

class TAdminContext;
class TConsole;

/// A telnet session's id is its socket. The web GUI numbers its sessions from here.
inline constexpr int FirstWebConsoleId = 66001;

/// The telnet server, and the registry of all console sessions, telnet or web. Thread-safe; its lock is a leaf and is
/// not held while a command runs. A telnet command runs on the socket worker, so the other telnet sessions wait for it.
class TConsolenHandler : public TSocketServer {
public:
    /// The name is for prompts and log lines. Without an instance the sessions are unbound and nothing is logged.
    TConsolenHandler(std::string name, TAdminContext* instance);
    ~TConsolenHandler() override;

    /// Makes a web session, which is logged in from the start; does nothing when the id exists. The client's address is
    /// for the log.
    void CreateConsole(int id, std::string_view clientAddress, bool sqlWritePermission);
    /// Runs the lines of the text, which carriage returns separate, on the calling thread and returns their output with
    /// its colour marks. Empty for an unknown id. One thread at a time may feed a session.
    std::string WebConsoleCommand(int id, std::string_view text);
    /// A command that is running keeps its session until it returns.
    void CloseConsole(int id);

    /// Ends all telnet connections and the listener, and waits for a telnet command that is running.
    void CloseAll();

    // For the sessions.

    const std::string& GetName() const { return Name; }
    /// The failed logins of the console and of the web GUI, which share the waits.
    TLoginDelays& GetLoginDelays() { return LoginDelays; }
    /// A telnet client that is logged in stays connected until it has been idle for `SessionIdleLimit`.
    void OnLoggedIn(int id);
    TAdminContext* GetInstance() const { return Instance; }
    /// By ascending id.
    std::vector<std::shared_ptr<const TConsole>> GetConsoles() const;
    void Log(std::string_view text, TLevel level) const;

private:
    void OnConnect(TSocket socket) override;
    void OnReceive(TSocket socket, std::string_view bytes) override;
    void OnDisconnect(TSocket socket) override { CloseConsole(socket); }
    /// The address that holds the most gives way: its newest client that has not logged in.
    bool OnFull() override;
    void OnEvent(int code, const std::string& text) override;

    std::shared_ptr<TConsole> FindConsole(int id) const;
    void LogCreation(int id, std::string_view clientAddress) const;
    /// The newest client that has not logged in, of the address that holds the most connections and has one.
    std::optional<int> ChooseToGiveWay() const;
    /// Writes the line of a client, unless its address has come too often for a line of each of its clients.
    void LogClient(int id, std::string text, TLevel level) const;

    const std::string Name;
    TAdminContext* const Instance;

    TLoginDelays LoginDelays;

    mutable std::mutex MapMutex;
    std::map<int, std::shared_ptr<TConsole>> Consoles;  // guarded by MapMutex
    /// The telnet clients that have not logged in, by the time they came.
    std::map<int, platform::TClock::time_point> LoggingIn;  // guarded by MapMutex
    /// The clients whose lines are counted, since their address came so often. Guarded by MapMutex.
    std::set<int> Counted;
    /// Null without an instance.
    std::unique_ptr<TLineTally> Arrivals;
};

/// The console server of an instance. It takes ten telnet clients at a time.
class TAdminConsole final : public TConsolenHandler {
public:
    TAdminConsole(std::string name, TAdminContext* instance);
    ~TAdminConsole() override;

    /// Listens on that port or the next free one. False for a port below 1, which means "do not listen".
    bool ListenFrom(int port);
};

}  // namespace orvan
