#include "net/web/web_server.h"

#include <algorithm>

#include "base/json/json.h"
#include "base/text/xstring.h"
#include "net/http/http_outgoing.h"
#include "net/web/web_handler.h"
#include "platform/terminal.h"

namespace orvan {
namespace {

constexpr size_t ReceiveSize = 2048;
constexpr size_t SendSize = 4096;
constexpr size_t RequestSizeLimit = size_t{1} << 20;
constexpr int WebSocketVersion = 13;
constexpr size_t HelloTestSize = 5;
constexpr size_t TlsRefusalSize = 8;

/// Judges by the first bytes of a message: those that are pending, followed by the new ones.
bool IsTlsHello(std::string_view pending, std::string_view bytes) {
    if (pending.size() >= HelloTestSize)
        return false;
    const std::string start = std::string(pending).append(bytes.substr(0, HelloTestSize));
    if (start.starts_with("\x16\x03"))
        return true;
    // The hello of SSL 2: two bytes of length, the message type, a version.
    return start.size() >= HelloTestSize && start[2] == 1 && (start[3] == 0 || start[3] == 3) &&
           static_cast<uint8_t>(start[4]) <= 3;
}

bool AsksForWebSocket(const THttpIncoming& request) {
    return request.GetMethod() == THttpMethod::Get && EqualsIgnoreCase(request.GetHeader("upgrade:"), "websocket");
}

}  // namespace

TWebServer::TWebServer(TSQLWebHandler& handler, size_t addressShare)
    : TSocketServer(ReceiveSize, SendSize),
      Handler(handler),
      Detector(
          [this](const THttpIncoming& header, TSocket socket) {
              const bool allowed = Handler.AllowsUpload(header, socket);
              if (allowed)
                  HoldOpen(socket);  // a large file may take long on a slow line
              return allowed;
          },
          RequestSizeLimit) {
    AddressShare = addressShare;
}

// Whoever sends half a request, from however many addresses, holds a place only until a newer client needs it.
bool TWebServer::OnMakeRoom() {
    const auto oldest = std::ranges::min_element(HalfSent, {}, [](const auto& entry) { return entry.second; });
    if (oldest == HalfSent.end())
        return false;
    const TSocket socket = oldest->first;
    HalfSent.erase(oldest);
    return CloseSocket(socket);
}

// A connection that waits for its next request is closed as well; a page's websocket and an answer on its way stay.
bool TWebServer::OnCrowded(TSocket socket) {
    if (Handler.OnCrowded(socket))
        return true;
    return !IsWebSocket(socket) && !IsWriting(socket) && CloseSocket(socket);
}

TWebServer::~TWebServer() {
    EndThreads();
}

bool TWebServer::IsWebSocket(TSocket socket) const {
    std::lock_guard lock(WebSocketMutex);
    return WebSockets.contains(socket);
}

bool TWebServer::SendWebSocketJson(TSocket socket, const Json::Value& value) {
    return IsWebSocket(socket) && SendFrame(socket, TOpcode::Text, CompactJson(value));
}

void TWebServer::OnReceive(TSocket socket, std::string_view bytes) {
    if (TWebSocketReader* reader = FindReader(socket))
        ReceiveFrames(socket, *reader, bytes);
    else
        ReceiveHttp(socket, bytes);
}

void TWebServer::OnDisconnect(TSocket socket) {
    Detector.DeletePacket(socket);
    HalfSent.erase(socket);
    {
        std::lock_guard lock(WebSocketMutex);
        WebSockets.erase(socket);
    }
    Handler.OnConnectionClosed(socket);
}

void TWebServer::OnWorkerEnd() {
    Detector.Clear();
    HalfSent.clear();
    std::lock_guard lock(WebSocketMutex);
    WebSockets.clear();
}

void TWebServer::OnSendFailed(TSocket socket, size_t length, size_t sent, TSendContext context) {
    Handler.OnSendFailed(socket, length, sent, context);
}

void TWebServer::OnEvent(int code, const std::string& text) {
    Handler.OnServerEvent(code, text);
}

void TWebServer::ReceiveHttp(TSocket socket, std::string_view bytes) {
    if (IsTlsHello(Detector.GetPending(socket), bytes)) {
        Handler.OnLog("ssl connection refused", TLevel::Routine);
        Write(socket, std::string(TlsRefusalSize, '\0'), TAfterSend::Close);
        return;
    }
    TimeRequest(socket, bytes);
    // A header that is not HTTP has been dropped, and the client may still send a request, in the time left.
    const TDetectedPacket packet = Detector.Process(socket, bytes);
    if (packet.State == TPacketState::Complete || packet.State == TPacketState::Refused)
        HalfSent.erase(socket);
    if (packet.State == TPacketState::Complete) {
        AwaitRequest(socket);  // the next one, once this one is answered
        HandleRequest(socket, packet.Message);
    } else if (packet.State == TPacketState::Refused)
        Refuse(socket, packet.Message);
}

// Before the detector, which may allow the body of an upload all the time it needs.
void TWebServer::TimeRequest(TSocket socket, std::string_view bytes) {
    constexpr std::string_view HeaderEnd = "\r\n\r\n";
    const std::string_view pending = Detector.GetPending(socket);
    const bool begun = HalfSent.contains(socket);
    if (!begun && !pending.empty())
        return;  // its body
    const std::string tail =
        std::string(pending.substr(pending.size() - std::min(pending.size(), HeaderEnd.size() - 1))).append(bytes);
    if (tail.find(HeaderEnd) != std::string::npos) {
        if (begun) {
            HalfSent.erase(socket);
            AwaitRequest(socket);
        }
        return;
    }
    if (!begun && bytes.find_first_not_of("\r\n") != std::string_view::npos) {
        HalfSent.emplace(socket, platform::TClock::now());
        SetIdleLimit(socket, platform::LongWait(HeaderPatience), TIdleCount::SinceLimit);
    }
}

void TWebServer::Refuse(TSocket socket, const THttpIncoming& request) {
    // A length that does not read whole is answered as a bad request, a coding that cannot be undone as one not
    // implemented; a header beyond its limit is dropped.
    const bool badCoding = request.GetDecodeState() == TDecodeState::BadCoding;
    THttpOutgoingResponse response(badCoding ? THttpStatus::NotImplemented : THttpStatus::BadRequest);
    if (request.GetDecodeState() != TDecodeState::BadLength && !badCoding)
        response.Clear();
    if (request.GetDecodeState() == TDecodeState::BodyPending || request.GetDecodeState() == TDecodeState::Complete)
        Handler.OnOversizedRequest(request, response);
    if (response.IsEmpty() || !WriteHttp(socket, response, TAfterSend::Close))
        CloseSocket(socket);
}

void TWebServer::HandleRequest(TSocket socket, const THttpIncoming& request) {
    if (AsksForWebSocket(request))
        Upgrade(socket, request);
    else
        Serve(socket, request);
}

void TWebServer::Upgrade(TSocket socket, const THttpIncoming& request) {
    if (ToNumber<int>(request.GetHeader("sec-websocket-version:")) < WebSocketVersion) {
        THttpOutgoingResponse refusal(THttpStatus::BadRequest);
        refusal.SetHeader("Sec-WebSocket-Version", std::to_string(WebSocketVersion));
        Answer(socket, request, refusal);
        return;
    }

    THttpOutgoingResponse response(THttpStatus::SwitchingProtocols);
    response.SetHeader("Upgrade", "websocket");
    response.SetHeader("Connection", "Upgrade");
    response.SetHeader("Sec-WebSocket-Accept", WebSocketAcceptValue(request.GetHeader("sec-websocket-key:")));

    if (Handler.OnWebSocketUpgrade(request, response, socket)) {
        // Under the lock, so that no other thread's frame gets ahead of the answer.
        std::lock_guard lock(WebSocketMutex);
        WebSockets.try_emplace(socket);
        HoldOpen(socket);
        Answer(socket, request, response);
    } else if (response.GetStatus() == THttpStatus::SwitchingProtocols) {
        Serve(socket, request);
    } else {
        Answer(socket, request, response);
    }
}

void TWebServer::Serve(TSocket socket, const THttpIncoming& request) {
    THttpOutgoingResponse response(THttpStatus::NotFound, {}, ContentType::Html);
    Handler.ServeFile(request, response, socket);
    Answer(socket, request, response);
}

void TWebServer::Answer(TSocket socket, const THttpIncoming& request, const THttpOutgoingResponse& response) {
    if (!response.IsEmpty())
        WriteHttp(socket, response, request.IsConnectionClose() ? TAfterSend::Close : TAfterSend::KeepOpen);
}

TWebSocketReader* TWebServer::FindReader(TSocket socket) {
    std::lock_guard lock(WebSocketMutex);
    const auto found = WebSockets.find(socket);
    return found == WebSockets.end() ? nullptr : &found->second;
}

void TWebServer::ReceiveFrames(TSocket socket, TWebSocketReader& reader, std::string_view bytes) {
    reader.Append(bytes);
    while (const auto message = reader.Next())
        HandleMessage(socket, *message);
    if (reader.HasFailed())
        CloseSocket(socket);
}

void TWebServer::HandleMessage(TSocket socket, const TWebSocketMessage& message) {
    switch (message.Opcode) {
    case TOpcode::Text:
        if (!message.Payload.empty())
            Handler.OnWebSocketText(socket, message.Payload);
        break;
    case TOpcode::Close:
        Handler.OnWebSocketClosed(socket);
        SendFrame(socket, TOpcode::Close, "bye");
        break;
    case TOpcode::Pong:
        break;
    default:
        platform::PrintErrorLine("opcode: " + std::to_string(static_cast<int>(message.Opcode)));
    }
}

bool TWebServer::SendFrame(TSocket socket, TOpcode opcode, std::string_view payload) {
    return Write(socket, EncodeFrame(opcode, payload));
}

}  // namespace orvan
