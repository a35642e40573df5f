#pragma once

#include <json/forwards.h>

#include <map>
#include <mutex>

#include "net/http/http_packet_detector.h"
#include "net/socket/socket_base.h"
#include "net/web/websocket.h"

namespace orvan {

class THttpOutgoingResponse;
class TSQLWebHandler;

/// The HTTP and websocket server of one handler, which must outlive it. The handler's hooks run in the worker thread.
class TWebServer final : public TSocketServer {
public:
    /// What one address may hold of the worker's 63 connections; 0 shares nothing.
    explicit TWebServer(TSQLWebHandler& handler, size_t addressShare = 0);
    ~TWebServer() override;

    static constexpr auto HeaderPatience = 5s;

    /// A client has `GetRequestPatience` for each request, and a header has `HeaderPatience` from its first byte; a
    /// websocket has no limit. A request that another thread answers keeps its connection open until `AwaitRequest`,
    /// which the answer's writer calls once it is queued. So does an upload that the handler allows, until it is whole.
    /// Any thread.
    void HoldOpen(TSocket socket) { SetIdleLimit(socket, platform::Infinite); }
    void AwaitRequest(TSocket socket) { SetIdleLimit(socket, GetRequestPatience()); }

    bool IsWebSocket(TSocket socket) const;
    /// Sends the value's compact text as one frame. False when the socket is not a websocket. Any thread.
    bool SendWebSocketJson(TSocket socket, const Json::Value& value);

private:
    void OnConnect(TSocket socket) override { AwaitRequest(socket); }
    void OnReceive(TSocket socket, std::string_view bytes) override;
    void OnDisconnect(TSocket socket) override;
    bool OnMakeRoom() override;
    bool OnCrowded(TSocket socket) override;
    void OnWorkerEnd() override;
    void OnSendFailed(TSocket socket, size_t length, size_t sent, TSendContext context) override;
    void OnEvent(int code, const std::string& text) override;

    void ReceiveHttp(TSocket socket, std::string_view bytes);
    /// Gives the header its deadline with its first byte, and the body the request's patience once the header is whole.
    void TimeRequest(TSocket socket, std::string_view bytes);
    void Refuse(TSocket socket, const THttpIncoming& request);
    void HandleRequest(TSocket socket, const THttpIncoming& request);
    void Upgrade(TSocket socket, const THttpIncoming& request);
    void Serve(TSocket socket, const THttpIncoming& request);
    void Answer(TSocket socket, const THttpIncoming& request, const THttpOutgoingResponse& response);

    TWebSocketReader* FindReader(TSocket socket);
    void ReceiveFrames(TSocket socket, TWebSocketReader& reader, std::string_view bytes);
    void HandleMessage(TSocket socket, const TWebSocketMessage& message);
    bool SendFrame(TSocket socket, TOpcode opcode, std::string_view payload);

    TSQLWebHandler& Handler;
    THttpPacketDetector Detector;  // the worker's alone
    /// The requests whose header has begun and not ended, with the time of its first byte. The worker's alone.
    std::map<TSocket, platform::TClock::time_point> HalfSent;
    mutable std::mutex WebSocketMutex;
    std::map<TSocket, TWebSocketReader> WebSockets;  // keys guarded by WebSocketMutex; the readers are the worker's
};

}  // namespace orvan
