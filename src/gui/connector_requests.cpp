#include "gui/connector_requests.h"

#include "base/json/json.h"
#include "base/text/numbers.h"
#include "base/text/xstream.h"
#include "console/admin_context.h"
#include "db/sql_generic.h"
#include "engine/connector/rat_client.h"
#include "gui/event.h"
#include "gui/gui_handler.h"
#include "net/http/http_outgoing.h"
#include "platform/terminal.h"

namespace orvan {
namespace {

/// How long a page's request waits for the connector's answer. The connector answers at once, or its link has a fault.
constexpr auto RemotePathLimit = 30s;

/// A number, or a decimal text; 0 for anything else.
uint32_t ReadReference(const Json::Value& message) {
    if (const auto text = JsonString(message, "ref"))
        return StringToNumber<uint32_t>(*text);
    return JsonUInt(message, "ref").value_or(0);
}

/// The ports are left out when the connector gives none; a host or version is given even when null.
Json::Value DataEvent(TGUIEvent event, const char* name, const Json::Value& data, bool evenNull = true) {
    Json::Value answer = AsEvent(event);
    if (evenNull || !data.isNull())
        answer[name] = data;
    return answer;
}

Json::Value GetVersion(const Json::Value& message) {
    const Json::Value& data = JsonMember(message, "data");
    // Connectors before this version refuse the question.
    return data.isNull() && JsonMember(message, "success") == false ? "< 1.512.23.11.58" : data;
}

/// Null when the connector has said neither yes nor no.
Json::Value DescribeRemotePath(const Json::Value& message) {
    const Json::Value& success = JsonMember(message, "success");
    if (!success.isBool())
        return {};

    Json::Value answer;
    if (success.asBool()) {
        answer["success"] = true;
        if (const Json::Value& data = JsonMember(message, "data"); data.isArray() || data.isNull())
            answer["data"] = data;
    } else {
        const std::string version = JsonString(message, "version").value_or("");
        SetResult(answer, TGUIResult::NotSupported);
        answer["note"] =
            Concat("Installed nVia Version ", version, version.empty() ? "" : " ", "does not support this function.");
    }
    return answer;
}

}  // namespace

bool IsConnectorLinked(TInstanceContext& instance) {
    const auto link = instance.GetConnectorLink();
    return link && link->GetConnectionCount() > 0;
}

void TConnectorRequests::Connect() {
    if (!IsConnectorLinked(Gui.Instance))
        Gui.Instance.StartCommunicator();
}

void TConnectorRequests::RequestConnectorVersion(TGUICall& call) {
    const xstring version = Gui.Instance.GetGeneric().GetConnectorVersion(LocalConnector);
    if (version.empty() || version == "n/a")
        return Request(TRequest::Version, call);
    call.Json["version"] = version;
    Gui.Reply(call);
}

void TConnectorRequests::RequestConnectorHost(const TGUICall& call) {
    Request(TRequest::Host, call);
}

void TConnectorRequests::RequestConnectorPorts(const TGUICall& call) {
    Request(TRequest::Ports, call);
}

void TConnectorRequests::GetRemotePath(TGUIRawCall& call) {
    const auto link = FindLink();
    const TSocket socket = link ? FindConnector(*link, 0) : InvalidSocket;
    const THttpOutgoingResponse refusal(THttpStatus::ServiceUnavailable);
    const TLateAnswers::TTicket ticket = Gui.LateAnswers.Defer(call, RemotePathLimit, refusal, socket);
    Json::Value request = MakeRequest(TRequest::RemotePath, ticket);
    request["node"] = GetQueryValue(call.Request.GetQuery(), "node");
    if (!link || !link->SendCommand(socket, 0, request, TFrameType::JsonRequest))
        Gui.LateAnswers.Answer(ticket, refusal);
}

void TConnectorRequests::OnRATData(const Json::Value& message) {
    const uint32_t reference = ReadReference(message);
    const Json::Value& data = JsonMember(message, "data");
    switch (static_cast<TRequest>(JsonInt(message, "id").value_or(0))) {
    case TRequest::Ports:
        return AnswerPage(reference, DataEvent(TGUIEvent::ConnectorPorts, "ports", data, false));
    case TRequest::Host:
        return AnswerPage(reference, DataEvent(TGUIEvent::ConnectorHost, "host", data));
    case TRequest::Version:
        return AnswerPage(reference, DataEvent(TGUIEvent::ConnectorVersion, "version", GetVersion(message)));
    case TRequest::RemotePath:
        return AnswerRemotePath(reference, DescribeRemotePath(message));
    }
}

Json::Value TConnectorRequests::MakeRequest(TRequest request, Json::Value reference) {
    Json::Value message;
    message["cb"] = "web";
    message["ref"] = std::move(reference);
    message["id"] = static_cast<int>(request);
    return message;
}

void TConnectorRequests::Request(TRequest request, const TGUICall& call) {
    SendToConnector(MakeRequest(request, std::to_string(call.Session.Serial)),
                    JsonString(call.Json, "jid").value_or(""));
}

bool TConnectorRequests::SendToConnector(const Json::Value& message, std::string_view target) {
    // A target that is no connector's number must not fall to the link's own connector, nor wrap round to another.
    const auto connector = ReadWholeNumber<uint32_t>(target);
    if (!connector) {
        platform::PrintErrorLine(
            Concat("gui: no connector is asked, as the target '", target, "' cannot be read as a connector's number"));
        return false;
    }
    const auto link = FindLink();
    return link && link->SendCommand(FindConnector(*link, *connector), 0, message, TFrameType::JsonRequest) != 0;
}

std::shared_ptr<TRATClient> TConnectorRequests::FindLink() {
    if (!Gui.Instance.GetConnectorLink())
        Gui.Instance.StartCommunicator();
    return Gui.Instance.GetConnectorLink();
}

TSocket TConnectorRequests::FindConnector(const TRATClient& link, uint32_t connector) {
    const TSocket socket = connector == 0 ? InvalidSocket : link.GetConnectorSocket(connector);
    return socket == InvalidSocket ? link.GetSocket() : socket;
}

void TConnectorRequests::AnswerRemotePath(uint32_t reference, const Json::Value& answer) {
    if (answer.isNull())
        Gui.LateAnswers.Answer(reference, THttpOutgoingResponse(THttpStatus::NotImplemented));
    else if (reference < FirstSessionSerial)
        Gui.LateAnswers.Answer(reference, THttpOutgoingResponse(answer));
    else
        AnswerPage(reference, answer);
}

void TConnectorRequests::AnswerPage(uint32_t serial, const Json::Value& answer) {
    if (const TGUISessionInfo* session = Gui.Sessions.FindBySerial(serial))
        Gui.Push(answer, *session);
}

}  // namespace orvan
