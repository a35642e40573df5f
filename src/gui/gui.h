#pragma once

#include <json/forwards.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/trigger.h"
#include "gui/gui_handler.h"
#include "gui/gui_server.h"

namespace orvan {

struct TGUISubjects;

/// The web GUI as the instance sees it. It takes the GUI lock for whatever arrives, and hands the work to its subjects.
///
/// `Start`, `RestartWebServer` and `Stop` must not overlap, and they wait for a running request. All else is
/// thread-safe, and gives up when the GUI stays busy.
class TGUI final : public TGUIServer {
public:
    explicit TGUI(TAdminContext& instance);
    ~TGUI() override;

    /// Empties the cache and activates the web server. It can be repeated: while the web server is active, it leaves
    /// the cache alone. True when the web server is active.
    bool Start();
    bool RestartWebServer();
    void Stop();
    /// Whether a request is taking its time.
    bool IsBusy() const;

    /// Pushes an event of the instance to every page.
    void PostEvent(TTrigger code, int data);
    /// Takes the connector's answer to a request of the GUI.
    void OnRATData(const Json::Value& message);
    /// The requests that wait for an answer through that connection of the connector link get their error now.
    void OnConnectorLost(TSocket socket) { Handler.LateAnswers.GiveUp(socket); }
    /// Drops the sessions that have expired or whose page has gone.
    void RemoveInvalidSessions();
    /// The account that uses a web console; empty when there is none.
    std::string GetConsoleUser(int consoleId);

private:
    bool OnHttpRequest(const THttpIncoming& request, std::string& path, const std::string& query,
                       THttpOutgoingResponse& response, TSocket socket) override;
    bool AllowsUpload(const THttpIncoming& header, TSocket socket) override;
    void OnOversizedRequest(const THttpIncoming& header, THttpOutgoingResponse& response) override;
    bool OnWebSocketUpgrade(const THttpIncoming& request, THttpOutgoingResponse& response, TSocket socket) override;
    void OnWebSocketText(TSocket socket, const std::string& text) override;
    void OnWebSocketClosed(TSocket socket) override;
    void OnConnectionClosed(TSocket socket) override;
    bool OnCrowded(TSocket socket) override { return Handler.LateAnswers.GiveEarly(socket); }

    // The pages around the login. False leaves the path to the store.
    bool AnswerPage(const THttpIncoming& request, std::string& path, THttpOutgoingResponse& response, TSocket socket);
    bool AnswerStartPage(const THttpIncoming& request, std::string& path, THttpOutgoingResponse& response);
    bool AnswerLoginPage(const THttpIncoming& request, THttpOutgoingResponse& response);
    /// The sessions whose websocket comes from the address.
    std::vector<TGUISessionInfo*> GetPagesFrom(const std::string& address);

    TGUIHandler Handler;
    const std::unique_ptr<TGUISubjects> Subjects;
};

}  // namespace orvan
