#include "engine/pms/vantor_socket_server.h"

#include "base/log/log.h"
#include "base/text/xstream.h"
#include "base/xml/xsoap.h"
#include "engine/context.h"
#include "engine/dispatch/dispatcher.h"
#include "engine/pms/status_page.h"
#include "engine/pms/vantor_communication.h"

namespace orvan {
namespace {

struct TFault {
    uint32_t Code;
    std::string_view Text;
};

constexpr TFault NoFunction{1001, "Request with no function"};
constexpr TFault UnknownFunction{1002, "unknown function"};
constexpr TFault StillBusy{1006, "still busy"};
/// The PMS sends a call again that it has not seen taken.
constexpr TFault NotStored{1003, "could not be stored"};

constexpr auto TriggeredLoginDelay = 1s;

/// An automate may be busy for long, with the daily backup for one. The locks keep a call safe beside it.
constexpr auto AutomatePatience = 5s;

constexpr std::string_view EmptyEnvelope =
    "<?xml version=\"1.0\"?>\r\n"
    "<SOAP-ENV:Envelope xmlns:SOAP-ENV=\"http://schemas.xmlsoap.org/soap/envelope/\""
    " xmlns:SOAP-ENC=\"http://schemas.xmlsoap.org/soap/encoding/\">\r\n"
    "<SOAP-ENV:Body>\r\n"
    "</SOAP-ENV:Body>\r\n"
    "</SOAP-ENV:Envelope>";

THttpOutgoingResponse Status(THttpStatus status) {
    return THttpOutgoingResponse(status, {}, ContentType::Html);
}

THttpOutgoingResponse Reply(std::string_view envelope) {
    return THttpOutgoingResponse(THttpStatus::Ok, std::string(envelope), ContentType::Xml);
}

/// The PMS expects faults with status 200 too.
THttpOutgoingResponse Reply(const TFault& fault) {
    XSOAP envelope;
    envelope.SetFault(fault.Code, fault.Text);
    return Reply(envelope.Str(TXmlStyle::Document));
}

}  // namespace

TVantorSocketServer::TVantorSocketServer(TVantorCommunication& communication, TInstanceContext& instance)
    : TSocketServer(SoapChunkSize, SoapChunkSize), Communication(communication), Instance(instance) {}

TVantorSocketServer::~TVantorSocketServer() {
    EndThreads();
}

bool TVantorSocketServer::OnDataReceived(const TDataReceived& block) {
    // One call, one response: a call behind an answered one would be carried out and never answered, and a PMS that
    // sends it again would have it carried out twice.
    if (Answered.contains(block.Socket))
        return true;
    const TDetectedPacket packet = PacketDetector.Process(block.Socket, block.Data);
    if (packet.State == TPacketState::Complete) {
        // A call may wait for the automates and the database; its answer closes the connection.
        SetIdleLimit(block.Socket, platform::Infinite);
        ProcessPacket(packet.Message, block.Socket);
    } else if (packet.State == TPacketState::Refused) {
        Refuse(packet.Message, block.Socket);
    }
    return true;
}

/// A length that does not read whole, or a coding that cannot be undone, is answered, so that the PMS sees why; a
/// header beyond its limit is not.
void TVantorSocketServer::Refuse(const THttpIncoming& request, TSocket socket) {
    const TDecodeState state = request.GetDecodeState();
    const auto answer = state == TDecodeState::BadLength   ? std::optional(THttpStatus::BadRequest)
                        : state == TDecodeState::BadCoding ? std::optional(THttpStatus::NotImplemented)
                                                           : std::nullopt;
    if (answer && WriteHttp(socket, THttpOutgoingResponse(*answer), TAfterSend::Close))
        Answered.insert(socket);
    else
        CloseSocket(socket);
}

void TVantorSocketServer::OnDataEnd(TSocket socket) {
    PacketDetector.DeletePacket(socket);
    Answered.erase(socket);
}

void TVantorSocketServer::OnOverLimit(const std::string& text) {
    Instance.GetLog().Log("vantor: " + text, TLevel::Warning);
}

void TVantorSocketServer::OnEvent(int, const std::string& text) {
    Instance.FatalError("exception: vantor server " + text);
}

void TVantorSocketServer::ProcessPacket(const THttpIncoming& request, TSocket socket) {
    request.ReportLength();
    const TResponse response = Respond(request, socket);
    if (!response) {
        // Nothing closes the connection then: the next call gets its time.
        SetIdleLimit(socket, GetRequestPatience());
        return;
    }
    Answered.insert(socket);
    if (!WriteHttp(socket, *response, TAfterSend::Close)) {
        Instance.GetLog().Log("vantor: send response failed", TLevel::Warning);
        CloseSocket(socket);
    }
}

TVantorSocketServer::TResponse TVantorSocketServer::Respond(const THttpIncoming& request, TSocket socket) {
    switch (request.GetMethod()) {
    case THttpMethod::Post:
        return request.GetUrl() == SoapPath ? AnswerCall(request, socket) : Status(THttpStatus::NotFound);
    case THttpMethod::Get:
        return AnswerGet(request);
    default:
        return Status(THttpStatus::NotImplemented);
    }
}

TVantorSocketServer::TResponse TVantorSocketServer::AnswerCall(const THttpIncoming& request, TSocket socket) {
    const xstring action = xstring(request.GetHeader("SOAPAction:")).ReplaceAll("\"", "").Trim();
    if (action.empty()) {
        Instance.GetLog().Log("vantor: empty soapaction", TLevel::Warning);
        return Reply(NoFunction);
    }
    if (action == "TriggerLogin") {
        Communication.ScheduleLogin(TriggeredLoginDelay);
        return Reply(XXML("<TriggerLogin/>").Str(TXmlStyle::Soap));
    }
    if (action == "TestMessage")
        return Reply(EmptyEnvelope);
    if (action == "GetCardData")
        return Reply(StillBusy);  // this interface has no card reader to ask
    return PassToDispatcher(request, action, socket);
}

TVantorSocketServer::TResponse TVantorSocketServer::PassToDispatcher(const THttpIncoming& request,
                                                                     const std::string& action, TSocket socket) {
    TDispatcher& dispatcher = Instance.GetDispatcher();
    if (!dispatcher.IsInitialized())
        return std::nullopt;

    Instance.GetLog().Log(Concat("vantor: received function '", action, "'"), TLevel::Info);
    const TDispatcher::TRequestScope inProgress(dispatcher);
    WaitForQuietAutomates();

    switch (HandleCall(dispatcher, action, request.GetBody())) {
    case TCallOutcome::Taken:
        UnstoredFunctions.clear();
        return Reply(EmptyEnvelope);
    case TCallOutcome::NotStored:
        // The PMS sends it again and again while the disk is full: one alert for each function says enough.
        Instance.GetLog().Log(Concat("dispatcher: function '", action, "' could not be stored"),
                              UnstoredFunctions.insert(action).second ? TLevel::Error : TLevel::Warning);
        return Reply(NotStored);
    case TCallOutcome::Unknown:
        break;
    }
    if (dispatcher.HandleOtherRequest(request, action, socket))
        return std::nullopt;

    Instance.GetLog().Log("dispatcher: received unknown soapaction: " + action, TLevel::Warning);
    return Reply(UnknownFunction);
}

TCallOutcome TVantorSocketServer::HandleCall(TDispatcher& dispatcher, const std::string& action,
                                             const std::string& body) const {
    try {
        return dispatcher.GetPmsCalls().HandleRequest(action, body);
    } catch (const std::exception&) {
        // A deactivation closes the store under a call that began just before it: the call is not stored, and the PMS
        // sends it again. Any other failure is the program's own.
        if (dispatcher.IsInitialized())
            throw;
        Instance.GetLog().Log(Concat("dispatcher: function '", action, "' came as the interface was deactivated"),
                              TLevel::Warning);
        return TCallOutcome::NotStored;
    }
}

void TVantorSocketServer::WaitForQuietAutomates() const {
    const auto deadline = platform::TClock::now() + AutomatePatience;
    while (Instance.GetDispatcher().IsAnyAutomateLocked() && platform::TClock::now() < deadline)
        platform::Sleep(1ms);
}

THttpOutgoingResponse TVantorSocketServer::AnswerGet(const THttpIncoming& request) const {
    const std::optional<std::string> guiUrl = Instance.GetGuiUrl();
    if (request.GetUrl() == "/status") {
        return THttpOutgoingResponse(
            THttpStatus::Ok, BuildStatusPage(Instance.GetName(), guiUrl.value_or(""), request.GetHeader("Referer:")),
            ContentType::Html);
    }
    if (!guiUrl)
        return Status(THttpStatus::Forbidden);

    THttpOutgoingResponse redirect(THttpStatus::MovedPermanently, {}, ContentType::PlainText);
    redirect.SetHeader("Location", *guiUrl);
    return redirect;
}

}  // namespace orvan
