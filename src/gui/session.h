#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <string_view>

#include "base/time/xtime.h"
#include "platform/clock.h"
#include "platform/socket_types.h"

namespace orvan {

class THttpIncoming;

/// A session's credential. It goes to that session's own page and nowhere else: not into a log, a file name or another
/// page's message. Use the serial number there.
enum class TSessionId : uint64_t { None = 0 };

/// Decimal, as the page knows it.
std::string ToText(TSessionId id);

/// A number from 1 to 2^63-1 that cannot be guessed.
uint64_t NewSecret();

/// Serial numbers begin above the numbers of late answers, because the connector's "ref" may be either.
inline constexpr uint32_t FirstSessionSerial = 65535;

/// The account that has logged in.
struct TGUIAccount {
    std::string Name;
    std::string Description;
    int32_t Rights = 0;
    int32_t Kind = 0;
    bool IsDayAccount = false;

    const std::string& GetDisplayName() const { return Description.empty() ? Name : Description; }
    bool IsAdmin() const { return Rights == 0xffff && Kind > 1; }
    bool IsDeveloper() const { return IsAdmin() && Kind > 3; }
    /// Wider than `IsDeveloper`: it does not ask for all rights.
    bool HasDeveloperAccess() const { return Rights > 15 && Kind > 3; }
};

/// The session of one browser page.
struct TGUISessionInfo {
    TGUIAccount Account;
    TSessionId Id = TSessionId::None;
    uint32_t Serial = 0;  ///< Names the session in the log, in uploaded files' names and towards the connector.
    uint64_t Token = 0;   ///< A second credential for websocket events; 0 until the dashboard is loaded.
    uint64_t Peer = 0;    ///< Names the session to other pages; 0 until the dashboard is loaded.

    bool Used = false;
    platform::TClock::time_point LastUse;  ///< Until the first use, the time of the login.
    xtime ValidUntil;                      ///< Set for the day account only.

    bool MissedEvents = false;
    bool LiveLog = false;
    TSocketHold WebSocket;  ///< Held, so that no later connection can get this page's messages.

    /// The names of the files in the download directory that this session has uploaded and not yet confirmed.
    std::set<std::string> Uploads;

    TSocket GetWebSocket() const { return WebSocket ? *WebSocket : InvalidSocket; }
};

/// The session store. It has no lock of its own: the GUI lock guards it.
class TGUISession {
public:
    struct TMoment {
        platform::TClock::time_point Steady;
        xtime Local;

        static TMoment Now() { return {platform::TClock::now(), xtime::Now()}; }
    };

    explicit TGUISession(std::function<TMoment()> now = TMoment::Now) : Now(std::move(now)) {}

    TGUISessionInfo& RegisterSession(TGUIAccount account);
    /// Removes the references to it too.
    void RemoveSession(TSessionId id);
    void ClearSessions();

    // Null when there is no such session. A record stays in place until its session is removed.
    TGUISessionInfo* Find(TSessionId id);
    TGUISessionInfo* FindBySerial(uint32_t serial);
    TGUISessionInfo* FindByWebSocket(TSocket socket);

    /// In the order of their ids.
    std::map<TSessionId, TGUISessionInfo>& GetSessions() { return Sessions; }
    bool HasLiveLogSession() const;

    /// Whether the session exists and has not expired; a token other than 0 must be its own. Success counts as a use.
    bool IsValidSession(TSessionId id, uint64_t token = 0);
    /// The valid session that the request names, or null. Success counts as a use.
    TGUISessionInfo* Authenticate(const THttpIncoming& request);
    /// True once for each session, and only before any other use.
    bool MarkFirstUse(TSessionId id);
    /// Whether the session has expired, or has been without a websocket and unused for a minute. Is no use of it.
    bool IsAbandoned(const TGUISessionInfo& session) const;

    /// The id that a request names: in "x-kiv-session", or as "s" in the Referer's query or in its own.
    static TSessionId GetSessionId(const THttpIncoming& request);
    /// The same, but after the header the login page's reference counts too. That opens the start page, and no more.
    TSessionId GetStartPageSessionId(const THttpIncoming& request) const;

    /// The value of "r" in the Referer's query.
    static std::string GetRefererReference(const THttpIncoming& request);
    void SetReference(const std::string& reference, TSessionId id) { References[reference] = id; }
    bool HasReference(const std::string& reference) const { return References.contains(reference); }

private:
    bool HasExpired(const TGUISessionInfo& session) const;
    bool IsUnusedFor(const TGUISessionInfo& session, std::chrono::seconds limit) const;
    void Use(TGUISessionInfo& session) const;

    const std::function<TMoment()> Now;
    std::map<TSessionId, TGUISessionInfo> Sessions;
    std::map<std::string, TSessionId> References;
    uint32_t NextSerial = FirstSessionSerial;
};

}  // namespace orvan
