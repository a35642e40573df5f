#include "gui/websocket_events.h"

#include <algorithm>

#include "base/json/json.h"
#include "base/text/xstream.h"
#include "console/admin_context.h"
#include "gui/event.h"
#include "gui/files/confirmed_uploads.h"
#include "gui/gui_server.h"
#include "gui/subjects.h"
#include "platform/terminal.h"

namespace orvan {
namespace {

using S = TGUISubjects;

/// Numbers above this one are the instance's triggers.
constexpr int LastGuiEvent = 11000;

/// The triggers that the pages shown to an account without all rights send. Every other one needs an admin.
constexpr TTrigger OpenTriggers[] = {TTrigger::Backup, TTrigger::DevicesChanged};

void ReplyOrMarkMissed(S& s, TGUICall& call) {
    if (!s.Gui.Reply(call))
        call.Session.MissedEvents = true;
}

void Announce(S& s, TGUICall& call) {
    if (call.Session.MissedEvents)
        call.Json["dirty"] = true;
    else
        s.Tables.AddFindings(call.Json);
    s.Gui.Reply(call);
    s.Pages.Announce(call);
}

void SendInterfaceState(S& s, TGUICall& call) {
    s.Dashboard.AddInterfaceState(call.Json);
    ReplyOrMarkMissed(s, call);
}

void Refresh(S& s, TGUICall& call) {
    call.Session.MissedEvents = false;
    s.Pages.AddPeers(call.Json, call.Session);
    call.Json["feature"] = s.Gui.Instance.GetFeatures().Pack();
    s.Tables.AddFindings(call.Json);
    SendInterfaceState(s, call);
}

void SendHandlerStates(S& s, TGUICall& call) {
    s.Dashboard.AddHandlerStates(call.Json);
    s.Gui.Reply(call);
}

void SendFeatures(S& s, TGUICall& call) {
    call.Json["feature"] = s.Gui.Instance.GetFeatures().Pack();
    s.Gui.Reply(call);
}

void RunCommand(S& s, TGUICall& call) {
    if (JsonMember(call.Json, "console") == true) {
        if (s.Consoles.RunCommand(call))
            return;  // answered when it has run
    } else {
        s.Commands.RunCommand(call);
    }
    call.Json = AsEvent(TGUIEvent::Command, std::move(call.Json));
    s.Gui.Reply(call);
}

void ReadTable(S& s, TGUICall& call) {
    s.Tables.GetDb(call);
    s.Gui.Reply(call);
}

/// Only a change that was made is answered, and with the message as it came.
void WriteTable(S& s, TGUICall& call) {
    const TGUICall received = call;
    s.Tables.PostDb(call);
    if (JsonMember(call.Json, "success") == true)
        s.Gui.Reply(received);
}

void CheckTables(S& s, TGUICall& call) {
    s.Tables.CheckDbModule(call.Json);
    s.Gui.Reply(call);
}

void Control(S& s, TGUICall& call, TTrigger trigger, std::string_view verb) {
    s.Gui.Audit(Concat("received event '", verb, " interface'"), call.Session.Serial);
    s.Gui.Broadcast(AsEvent(TGUIEvent::PeerControlsInterface, call.Json), call.Socket);
    s.Gui.Instance.TriggerFunction(trigger);
}

void Ignore(S&, TGUICall&) {}

struct TEventHandler {
    using TFunction = void (*)(S&, TGUICall&);

    template <class TCode>
    constexpr TEventHandler(TCode code, TFunction function) : Number(static_cast<int>(code)), Function(function) {}

    int Number;
    TFunction Function;
};

// clang-format off
constexpr TEventHandler EventHandlers[] = {
    // Pages.
    {TGUIEvent::Announce,         Announce},
    {TGUIEvent::Refresh,          Refresh},
    {TGUIEvent::LiveLog,          [](S& s, TGUICall& call) { s.Pages.SetLiveLog(call.Session, JsonMember(call.Json, "state") == true); }},
    {TGUIEvent::Relay,            [](S& s, TGUICall& call) { s.Gui.Broadcast(call.Json, call.Socket); }},
    {TGUIEvent::EndSession,       [](S& s, TGUICall& call) { s.Pages.EndSession(call); }},

    // The interface.
    {TGUIEvent::InterfaceState,   SendInterfaceState},
    {TGUIEvent::HandlerStates,    SendHandlerStates},
    {TGUIEvent::Features,         SendFeatures},
    {TGUIEvent::Command,          RunCommand},
    {TTrigger::Activate,          [](S& s, TGUICall& call) { Control(s, call, TTrigger::Activate, "activate"); }},
    {TTrigger::Deactivate,        [](S& s, TGUICall& call) { Control(s, call, TTrigger::Deactivate, "deactivate"); }},
    {TTrigger::Stop,              [](S& s, TGUICall& call) { Control(s, call, TTrigger::Stop, "shutdown"); }},
    {TTrigger::Import,            [](S& s, TGUICall& call) { s.Gui.Audit("received event 'import'", call.Session); ConfirmImports(s.Gui, call); }},
    {TTrigger::Update,            [](S& s, TGUICall& call) { s.Gui.Audit("received event 'update'", call.Session); ConfirmUpdates(s.Gui, call); }},

    // Tables.
    {TGUIEvent::DbRead,           ReadTable},
    {TGUIEvent::DbWrite,          WriteTable},
    {TGUIEvent::DbCheck,          CheckTables},

    // The connector.
    {TGUIEvent::ConnectorVersion, [](S& s, TGUICall& call) { s.Connector.RequestConnectorVersion(call); }},
    {TGUIEvent::ConnectorHost,    [](S& s, TGUICall& call) { s.Connector.RequestConnectorHost(call); }},
    {TGUIEvent::ConnectorPorts,   [](S& s, TGUICall& call) { s.Connector.RequestConnectorPorts(call); }},
    {TGUIEvent::ConnectLink,      [](S& s, TGUICall&) { s.Connector.Connect(); }},

    {TGUIEvent::Reserved18,       Ignore},
    {TGUIEvent::Reserved19,       Ignore},
    {TGUIEvent::Reserved22,       Ignore},
};
// clang-format on

bool NeedsAdmin(int event) {
    return event > LastGuiEvent && std::ranges::count(OpenTriggers, static_cast<TTrigger>(event)) == 0;
}

/// Answered like a refused web console.
void Refuse(S& s, int event, TGUICall& call) {
    s.EventAudit.Audit(Concat("refused event ", event, ", which needs an admin"), event, call.Session);
    call.Json["success"] = false;
    call.Json["note"] = "unauthorized use";
    s.Gui.Reply(call);
}

void Trigger(S& s, int event, TGUICall& call) {
    s.EventAudit.Audit(Concat("received event ", event), event, call.Session);
    // The page hears whether its backup is written: one so soon after the last is not.
    const std::string refusal =
        event == static_cast<int>(TTrigger::Backup) ? s.Gui.Instance.GetForcedBackupRefusal() : std::string();
    s.Gui.Instance.TriggerFunction(static_cast<TTrigger>(event));
    if (event != static_cast<int>(TTrigger::Backup))
        return;
    call.Json["success"] = refusal.empty();
    if (!refusal.empty())
        call.Json["note"] = Concat("Backup ", refusal, '.');
    s.Gui.Reply(call);
}

void Dispatch(S& s, int event, TGUICall& call) {
    if (NeedsAdmin(event) && !call.Session.Account.IsAdmin())
        return Refuse(s, event, call);
    const auto* handler = std::ranges::find(EventHandlers, event, &TEventHandler::Number);
    if (handler != std::end(EventHandlers))
        handler->Function(s, call);
    else if (event > LastGuiEvent)
        Trigger(s, event, call);
    else
        platform::PrintErrorLine(Concat("unknown event: ", event));
}

/// A page whose session has expired may still log out, but only the session that its connection was opened for. A
/// connection that no session owns any more ends an unknown one, which has peer 0.
void EndOwnSession(S& s, TSocket socket, Json::Value message) {
    TGUISessionInfo unknown;
    TGUISessionInfo* session = s.Gui.Sessions.FindByWebSocket(socket);
    TGUICall call{nullptr, socket, session ? *session : unknown, std::move(message)};
    s.Pages.EndSession(call);
}

void RefuseSession(S& s, TSocket socket, TSessionId id) {
    Json::Value answer = AsEvent(TGUIEvent::InvalidSession);
    answer["s"] = ToText(id);
    s.Gui.Server.GetWebServer().SendWebSocketJson(socket, answer);
}

/// A decimal text, or an unsigned number.
uint64_t ReadCredential(const Json::Value& value) {
    if (value.isString())
        return ToNumber<uint64_t>(value.asString());
    return value.isUInt64() ? value.asUInt64() : 0;
}

}  // namespace

void OnWSReceived(TGUISubjects& subjects, TSocket socket, std::string_view text) {
    auto message = ParseJson(text);
    if (!message)
        return ReportBadJson("OnWSReceived", text);
    // A value that is no object has no event, and is dropped as any message without one.
    if (!message->isObject())
        return;
    const int event = JsonInt(*message, "event").value_or(-1);
    if (event < 0)
        return;

    const TSessionId id{message->isMember("t") ? ReadCredential(JsonMember(*message, "s")) : 0};
    const uint64_t token = ReadCredential(JsonMember(*message, "t"));
    message->removeMember("t");

    TGUISession& sessions = subjects.Gui.Sessions;
    if (token != 0 && sessions.IsValidSession(id, token)) {
        TGUICall call{nullptr, socket, *sessions.Find(id), std::move(*message)};
        return Dispatch(subjects, event, call);
    }

    platform::PrintErrorLine("OnWSReceived no valid session -> " + WithoutSecrets(*message));
    if (event == static_cast<int>(TGUIEvent::EndSession))
        EndOwnSession(subjects, socket, std::move(*message));
    else
        RefuseSession(subjects, socket, id);
}

}  // namespace orvan
