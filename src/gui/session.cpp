/*
 * Creates, finds and expires the sessions of browser pages. A login registers a session under a
 * random id; later requests name that id in a header or a query, and Authenticate turns it into a
 * record after the expiry checks, renewing its idle time. A second map leads from a login page's
 * reference to a session id and must stay in step with the session map. The clock is passed in as
 * a function, which gives a steady time for idleness and a local time for the end of the day.
 */
#include "gui/session.h"

#include <algorithm>

#include "gui/call.h"
#include "net/http/http_incoming.h"
#include "platform/random.h"

namespace orvan {
namespace {

constexpr auto IdleLimit = 2700s;
constexpr auto OfflineLimit = 60s;
constexpr int64_t LastSecondOfDay = 86399;

TSessionId ToSessionId(std::string_view text) {
    return TSessionId{ToNumber<uint64_t>(text)};
}

TSessionId GetHeaderSessionId(const THttpIncoming& request) {
    return ToSessionId(request.GetHeader("x-kiv-session:"));
}

xstring GetRefererValue(const THttpIncoming& request, std::string_view name) {
    return GetQueryValue(xstring(request.GetHeader("Referer:")).After("?"), name);
}

xtime EndOfDay(const xtime& time) {
    // Formatting the date alone cuts the time to midnight; 86399 seconds more give 23:59:59 of the
    // same day.
    return xtime(time.Format("%Y%m%d"), "YYYYMMDD").AddSeconds(LastSecondOfDay);
}

template <class TSessions, class TTest>
TGUISessionInfo* FindIf(TSessions& sessions, TTest test) {
    for (auto& [id, session] : sessions) {
        if (test(session))
            return &session;
    }
    return nullptr;
}

}  // namespace

std::string ToText(TSessionId id) {
    return std::to_string(static_cast<uint64_t>(id));
}

uint64_t NewSecret() {
    constexpr int PieceBits = 21;
    uint64_t secret = 0;
    while (secret == 0) {
        // Three rounds, at bits 0, 21 and 42, shift in 21 bits each and fill 63. A result of 0 is
        // drawn again, because 0 stands for "no session" and "no token".
        for (int bits = 0; bits < 63; bits += PieceBits)
            secret = secret << PieceBits | platform::SecureRandom(1u << PieceBits);
    }
    return secret;
}

TGUISessionInfo& TGUISession::RegisterSession(TGUIAccount account) {
    TSessionId id{NewSecret()};
    // Indexing the map with an id in use would return another page's record and overwrite its
    // account.
    while (Sessions.contains(id))
        id = TSessionId{NewSecret()};

    const TMoment now = Now();
    TGUISessionInfo& session = Sessions[id];
    session.Account = std::move(account);
    session.Id = id;
    session.Serial = NextSerial++;
    session.LastUse = now.Steady;
    if (session.Account.IsDayAccount)
        session.ValidUntil = EndOfDay(now.Local);
    return session;
}

void TGUISession::RemoveSession(TSessionId id) {
    // References go with their session, so that none leads to an id that no longer exists.
    std::erase_if(References, [id](const auto& reference) { return reference.second == id; });
    Sessions.erase(id);
}

void TGUISession::ClearSessions() {
    References.clear();
    Sessions.clear();
}

TGUISessionInfo* TGUISession::Find(TSessionId id) {
    const auto found = Sessions.find(id);
    return found == Sessions.end() ? nullptr : &found->second;
}

TGUISessionInfo* TGUISession::FindBySerial(uint32_t serial) {
    return FindIf(Sessions, [serial](const auto& session) { return session.Serial == serial; });
}

TGUISessionInfo* TGUISession::FindByWebSocket(TSocket socket) {
    return FindIf(Sessions,
                  [socket](const auto& session) { return session.WebSocket && *session.WebSocket == socket; });
}

bool TGUISession::HasLiveLogSession() const {
    return std::ranges::any_of(Sessions, [](const auto& entry) { return entry.second.LiveLog; });
}

bool TGUISession::IsValidSession(TSessionId id, uint64_t token) {
    TGUISessionInfo* session = Find(id);
    // A token of 0 means that the caller has none to check. Any other fails while the session's
    // own is still 0, thus before the dashboard is loaded.
    if (!session || HasExpired(*session) || (token != 0 && token != session->Token))
        return false;
    Use(*session);
    return true;
}

TGUISessionInfo* TGUISession::Authenticate(const THttpIncoming& request) {
    const TSessionId id = GetSessionId(request);
    return IsValidSession(id) ? Find(id) : nullptr;
}

bool TGUISession::MarkFirstUse(TSessionId id) {
    const TGUISessionInfo* session = Find(id);
    // Used is tested first, because IsValidSession sets it. An expired session gives false and
    // stays unmarked.
    return session && !session->Used && IsValidSession(id);
}

// A login that no page has taken up counts from the time it was made, and goes like a page without a websocket once
// that is a minute old: a login's answer that never reached a page, or a token that was taken elsewhere, holds no
// session open until the idle limit.
bool TGUISession::IsAbandoned(const TGUISessionInfo& session) const {
    return HasExpired(session) || (!session.WebSocket && IsUnusedFor(session, OfflineLimit));
}

bool TGUISession::HasExpired(const TGUISessionInfo& session) const {
    if (session.ValidUntil.IsValid() && Now().Local >= session.ValidUntil)
        return true;
    // The idle limit spares accounts with developer access; the end of the day above applies to
    // them too, if set.
    return IsUnusedFor(session, IdleLimit) && !session.Account.HasDeveloperAccess();
}

bool TGUISession::IsUnusedFor(const TGUISessionInfo& session, std::chrono::seconds limit) const {
    // Whole seconds are compared: after 60.9 seconds the floor is 60, which is not above a limit
    // of 60, so the limit is passed from 61 seconds on.
    return std::chrono::floor<std::chrono::seconds>(Now().Steady - session.LastUse) > limit;
}

void TGUISession::Use(TGUISessionInfo& session) const {
    session.Used = true;
    session.LastUse = Now().Steady;
}

TSessionId TGUISession::GetSessionId(const THttpIncoming& request) {
    // The first source that gives an id other than 0 wins, even if that session does not exist:
    // the later ones are not tried then.
    for (const TSessionId id : {GetHeaderSessionId(request), ToSessionId(GetRefererValue(request, "s")),
                                ToSessionId(GetQueryValue(request.GetQuery(), "s"))}) {
        if (id != TSessionId::None)
            return id;
    }
    return TSessionId::None;
}

TSessionId TGUISession::GetStartPageSessionId(const THttpIncoming& request) const {
    const auto bound = References.find(GetRefererReference(request));
    // A bound reference outranks "s" in either query, but not the header. With header 7,
    // GetSessionId returns 7 whatever the reference says.
    const bool byReference = bound != References.end() && GetHeaderSessionId(request) == TSessionId::None;
    return byReference ? bound->second : GetSessionId(request);
}

std::string TGUISession::GetRefererReference(const THttpIncoming& request) {
    return GetRefererValue(request, "r");
}

}  // namespace orvan
