#include "gui/gui.h"

#include <algorithm>

#include "base/files/files.h"
#include "base/scheduler/scheduler.h"
#include "console/admin_context.h"
#include "engine/installation.h"
#include "gui/files/analysis_pack.h"
#include "gui/router.h"
#include "gui/subjects.h"
#include "gui/websocket_events.h"

namespace orvan {
namespace {

// How long each taker tries the GUI lock.
constexpr auto RequestLockLimit = 500ms;
constexpr auto EventLockLimit = 1s;

/// A browser has a few tabs open, each a page with its websocket; one login holds one of them.
constexpr size_t PagesPerAddress = 8;

constexpr const char* StartPage = "/kiv/index.html";
constexpr uint16_t ReferenceLength = 32;

THttpOutgoingResponse Busy() {
    THttpOutgoingResponse response(THttpStatus::ServiceUnavailable);
    response.SetHeader("Retry-After", "5");
    return response;
}

THttpOutgoingResponse RedirectToLogin() {
    THttpOutgoingResponse response(THttpStatus::TemporaryRedirect);
    response.SetHeader("Location", xstring("/kiv/login.html?r=").AppendRandom(ReferenceLength));
    return response;
}

THttpOutgoingResponse Alive() {
    THttpOutgoingResponse response(THttpStatus::Ok, {}, "text/plain");
    response.SetHeader("Access-Control-Allow-Origin", "*");
    return response;
}

}  // namespace

TGUI::TGUI(TAdminContext& instance)
    : TGUIServer(instance), Handler(instance, *this), Subjects(std::make_unique<TGUISubjects>(Handler)) {}

TGUI::~TGUI() {
    StopWebServer();
}

bool TGUI::Start() {
    // Each restart of the interface starts the GUI again, while pages may be downloading from the cache and a search
    // may be expanding into it. Only what an earlier run left there goes.
    if (!IsActive())
        RemoveDirectoryTree(GetCachePath());
    return ActivateWebServer();
}

bool TGUI::RestartWebServer() {
    const bool active = TGUIServer::RestartWebServer();
    // A listener that stops does not report its connections one by one.
    if (const auto lock = Handler.TryLock(TGUIHandler::TaskLockLimit, "task"))
        Subjects->Pages.UnbindClosedWebSockets();
    return active;
}

void TGUI::Stop() {
    StopWebServer();
    // A console's command may have been waiting for the stop to be done with the instance.
    Subjects->Consoles.Stop();
    Handler.Instance.GetScheduler().RemoveTask(SnapshotTask);
    Handler.LateAnswers.Clear();
    // An import may still run its file, which must end before the database goes, whether or not the lock is free. The
    // web server has stopped, so nothing else reaches the task, and its end is not waited for under the GUI lock.
    Handler.StopBackgroundTask();
    if (const auto lock = Handler.TryLock(TGUIHandler::TaskLockLimit, "task")) {
        Handler.Sessions.ClearSessions();
        Subjects->Login.ClearSalts();
    }
}

bool TGUI::IsBusy() const {
    return !try_scope_lock(Handler, RequestLockLimit);
}

void TGUI::PostEvent(TTrigger code, int data) {
    if (!IsActive())
        return;
    Json::Value message;
    message["event"] = static_cast<int>(code);
    message["data"] = data;
    if (const auto lock = Handler.TryLock(EventLockLimit, "trigger"))
        Handler.Broadcast(message);
}

void TGUI::OnRATData(const Json::Value& message) {
    if (!IsActive())
        return;
    if (const auto lock = Handler.TryLock(EventLockLimit, "connector"))
        Subjects->Connector.OnRATData(message);
}

void TGUI::RemoveInvalidSessions() {
    if (!IsActive())
        return;
    if (const try_scope_lock lock{Handler, TGUIHandler::TaskLockLimit}) {
        Subjects->Pages.RemoveInvalidSessions();
        if (Handler.Sessions.GetSessions().empty())
            Handler.StopIdleBackgroundTask();
    }
}

std::string TGUI::GetConsoleUser(int consoleId) {
    const auto lock = Handler.TryLock(EventLockLimit, "console");
    return lock ? Subjects->Consoles.GetConsoleUser(consoleId) : std::string();
}

bool TGUI::OnHttpRequest(const THttpIncoming& request, std::string& path, const std::string& /*query*/,
                         THttpOutgoingResponse& response, TSocket socket) {
    Handler.LateAnswers.Forget(socket);
    const try_scope_lock lock(Handler, RequestLockLimit);
    if (!lock) {
        response = Busy();
        return true;
    }

    bool answered = true;
    const bool completed = RunGuarded(request.GetUrl(), [&] {
        answered = RouteRequest(*Subjects, request, response, socket) ||
                   (request.GetMethod() == THttpMethod::Get && AnswerPage(request, path, response, socket));
    });
    if (!completed)
        response = THttpOutgoingResponse(THttpStatus::InternalServerError);
    return answered;
}

bool TGUI::AnswerPage(const THttpIncoming& request, std::string& path, THttpOutgoingResponse& response,
                      TSocket socket) {
    const xstring page = xstring(path).TrimRight('/');
    if (page.empty() || page == "/kiv" || path == StartPage)
        return AnswerStartPage(request, path, response);
    if (page == "/kiv/login.html")
        return AnswerLoginPage(request, response);

    if (page == "/kiv/login.json")
        Subjects->Login.OnLoginJson(request, socket, response);
    else if (page == "/kiv/alive")
        response = Alive();
    else
        return false;
    return true;
}

bool TGUI::AnswerStartPage(const THttpIncoming& request, std::string& path, THttpOutgoingResponse& response) {
    ImportBuildDirectory();
    if (!Handler.Sessions.MarkFirstUse(Handler.Sessions.GetStartPageSessionId(request))) {
        response = RedirectToLogin();
        return true;
    }
    RemoveInvalidSessions();
    path = StartPage;
    return false;
}

bool TGUI::AnswerLoginPage(const THttpIncoming& request, THttpOutgoingResponse& response) {
    RemoveInvalidSessions();
    const xstring reference = GetQueryValue(request.GetQuery(), "r");
    if (reference.size() >= ReferenceLength && !Handler.Sessions.HasReference(reference))
        return false;
    response = RedirectToLogin();
    return true;
}

bool TGUI::AllowsUpload(const THttpIncoming& header, TSocket /*socket*/) {
    const try_scope_lock lock(Handler, RequestLockLimit);
    return lock && IsAuthorisedUpload(*Subjects, header);
}

void TGUI::OnOversizedRequest(const THttpIncoming& header, THttpOutgoingResponse& response) {
    const try_scope_lock lock(Handler, RequestLockLimit);
    response = lock ? RefuseOversized(*Subjects, header) : Busy();
}

bool TGUI::OnWebSocketUpgrade(const THttpIncoming& request, THttpOutgoingResponse& response, TSocket socket) {
    Handler.LateAnswers.Forget(socket);
    const try_scope_lock lock(Handler, RequestLockLimit);
    if (!lock) {
        response = Busy();
        return false;
    }

    const bool isOurPath = xstring(request.GetUrl()).ToLower().TrimRight('/') == "/kiv/ws";
    TGUISessionInfo* session = isOurPath ? Handler.Sessions.Authenticate(request) : nullptr;
    if (!session) {
        response = THttpOutgoingResponse(THttpStatus::Forbidden);
        return false;
    }
    // The session's page has been opened again, and the websocket of the old one would stay open for nothing.
    if (const TSocket superseded = session->GetWebSocket(); superseded != InvalidSocket && superseded != socket) {
        session->WebSocket.reset();
        GetWebServer().CloseSocket(superseded);
    }
    if (const std::vector<TGUISessionInfo*> pages = GetPagesFrom(GetWebServer().GetPeerAddress(socket));
        pages.size() >= PagesPerAddress) {
        // A customer's pages keep no admin out: the admin's page takes the place of one of them.
        const auto customer = session->Account.IsAdmin()
                                  ? std::ranges::find_if(pages, [](auto* page) { return !page->Account.IsAdmin(); })
                                  : pages.end();
        if (customer == pages.end()) {
            response = Busy();
            return false;
        }
        const TSocket taken = (*customer)->GetWebSocket();
        (*customer)->WebSocket.reset();
        GetWebServer().CloseSocket(taken);
    }
    session->WebSocket = GetWebServer().Hold(socket);
    return true;
}

std::vector<TGUISessionInfo*> TGUI::GetPagesFrom(const std::string& address) {
    std::vector<TGUISessionInfo*> pages;
    for (auto& [id, session] : Handler.Sessions.GetSessions()) {
        if (session.WebSocket && GetWebServer().GetPeerAddress(*session.WebSocket) == address)
            pages.push_back(&session);
    }
    return pages;
}

void TGUI::OnWebSocketText(TSocket socket, const std::string& text) {
    if (const auto lock = Handler.TryLock(TGUIHandler::TaskLockLimit, "websocket"))
        RunGuarded("/kiv/ws", [&] { OnWSReceived(*Subjects, socket, text); });
}

void TGUI::OnWebSocketClosed(TSocket socket) {
    // What is missed here is made up for by the next clean-up.
    if (const auto lock = Handler.TryLock(TGUIHandler::TaskLockLimit, "websocket"))
        Subjects->Pages.OnPeerDisconnected(socket);
}

void TGUI::OnConnectionClosed(TSocket socket) {
    Handler.LateAnswers.Forget(socket);
    OnWebSocketClosed(socket);
}

}  // namespace orvan
