#pragma once

#include <json/value.h>

#include <cstdint>
#include <memory>
#include <string_view>

#include "gui/call.h"

namespace orvan {

class TGUIHandler;
class TRATClient;
class TInstanceContext;

/// The id of the connector on this machine.
inline constexpr uint32_t LocalConnector = 1;

bool IsConnectorLinked(TInstanceContext& instance);

/// What the GUI asks the connector on a page's behalf. A request is not remembered: its answer finds the page by "ref",
/// which is a session's serial number or the ticket of a waiting HTTP request.
class TConnectorRequests {
public:
    explicit TConnectorRequests(TGUIHandler& gui) : Gui(gui) {}

    /// Starts the link unless it is connected.
    void Connect();

    // Websocket events; "jid" may name the connector. Without a link, or for a "jid" that is no number, the page gets
    // no answer.

    /// Answers at once when the database knows the version.
    void RequestConnectorVersion(TGUICall& call);
    void RequestConnectorHost(const TGUICall& call);
    void RequestConnectorPorts(const TGUICall& call);

    /// Lists the directory "node" of the connector's machine.
    void GetRemotePath(TGUIRawCall& call);

    void OnRATData(const Json::Value& message);

private:
    enum class TRequest { Ports = 502, Host = 503, Version = 504, RemotePath = 505 };

    static Json::Value MakeRequest(TRequest request, Json::Value reference);
    void Request(TRequest request, const TGUICall& call);
    bool SendToConnector(const Json::Value& message, std::string_view target);
    /// Starts the link when there is none; null when it cannot be.
    std::shared_ptr<TRATClient> FindLink();
    /// The socket of the connector with that number, or else (and for 0) the link's own connection.
    static TSocket FindConnector(const TRATClient& link, uint32_t connector);
    void AnswerRemotePath(uint32_t reference, const Json::Value& answer);
    void AnswerPage(uint32_t serial, const Json::Value& answer);

    TGUIHandler& Gui;
};

}  // namespace orvan
