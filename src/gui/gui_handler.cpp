#include "gui/gui_handler.h"

#include "base/text/xstream.h"
#include "gui/call.h"
#include "gui/event.h"
#include "gui/gui_server.h"
#include "platform/terminal.h"

namespace orvan {

TGUIHandler::TGUIHandler(TAdminContext& instance, TGUIServer& server)
    : Instance(instance),
      Server(server),
      LateAnswers(server.GetWebServer(), [&server](std::string_view text) { server.Log(text, TLevel::Warning); }) {}

try_scope_lock TGUIHandler::TryLock(platform::TTimeout limit, std::string_view taker) const {
    try_scope_lock lock(*this, limit);
    if (!lock)
        platform::PrintErrorLine(Concat("ups, can not lock gui (", taker, ")"));
    return lock;
}

void TGUIHandler::Audit(std::string_view text, const TGUISessionInfo& session) const {
    Server.Log(Concat(text, Signature(session)), TLevel::Info);
}

void TGUIHandler::Audit(std::string_view text, uint32_t serial) const {
    Server.Log(serial == 0 ? xstring(text) : Concat(text, " (session id: ", serial, ")"), TLevel::Info);
}

std::string TGUIHandler::Signature(const TGUISessionInfo& session) {
    const std::string& user = session.Account.GetDisplayName();
    if (user.empty())
        return session.Serial == 0 ? std::string() : Concat(" (session id: ", session.Serial, ")");
    return Concat(" (id: ", session.Serial, " user: ", user, ")");
}

bool TGUIHandler::Reply(const TGUICall& call) const {
    return Server.GetWebServer().SendWebSocketJson(call.Socket, call.Json);
}

bool TGUIHandler::Push(Json::Value message, const TGUISessionInfo& session) const {
    message["s"] = ToText(session.Id);
    return Server.GetWebServer().SendWebSocketJson(session.GetWebSocket(), message);
}

void TGUIHandler::Broadcast(const Json::Value& message, TSocket except) {
    for (auto& [id, session] : Sessions.GetSessions()) {
        const bool excepted = session.WebSocket && *session.WebSocket == except;
        if (!excepted && !Push(message, session))
            session.MissedEvents = true;
    }
}

void TGUIHandler::NotifyPeers(Json::Value& value, const TGUISessionInfo& session) {
    value = AsEvent(TGUIEvent::PeerChangedData, std::move(value));
    value["peer"] = std::to_string(session.Peer);
    Broadcast(value, session.GetWebSocket());
}

bool TGUIHandler::SendToSession(const Json::Value& message, TSessionId id) {
    if (!Server.IsActive() || message.isNull() || id == TSessionId::None)
        return false;
    const auto lock = TryLock(TaskLockLimit, "task");
    if (!lock)
        return false;
    if (const TGUISessionInfo* session = Sessions.Find(id))
        Push(message, *session);
    return true;
}

TBackgroundTask* TGUIHandler::GetBackgroundTask() {
    if (!BackgroundTask && !BackgroundTask.emplace().Create() && !BackgroundTask->IsLaunched())
        BackgroundTask.reset();
    return BackgroundTask ? &*BackgroundTask : nullptr;
}

void TGUIHandler::StopIdleBackgroundTask() {
    if (BackgroundTask && BackgroundTask->IsIdle())
        BackgroundTask.reset();
}

}  // namespace orvan
