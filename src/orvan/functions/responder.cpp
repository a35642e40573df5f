/*
 * Turns the outcome of a request into the parameters of an HTTP template and queues them for the
 * caller's connection. MakeHeader gives the code, the transaction and the source or outlet; an
 * answer with a body then adds a reservation number and the body, in that order. Send passes on
 * the connection token, by which the handler tells whether the connection is still the one that
 * asked.
 */
#include "orvan/functions/responder.h"

#include "base/log/log.h"
#include "base/text/encoding.h"
#include "base/text/entities.h"
#include "base/text/xstream.h"
#include "base/xml/xxml.h"
#include "engine/context.h"
#include "engine/dispatch/dispatcher.h"
#include "orvan/functions/http_templates.h"
#include "orvan/functions/refusal.h"

namespace orvan {
namespace {

constexpr int Success = 0;
constexpr std::chrono::seconds SendTimeout = 60s;

}  // namespace

void TResponder::Acknowledge(bool noContent, bool duplicate) const {
    const TParameters header = MakeHeader(Success, Caller.HasSource);
    if (duplicate && Caller.HasSource)
        Send(noContent ? HttpTemplate::NoContentDuplicated : HttpTemplate::OkDuplicated, header);
    else
        Send(noContent ? HttpTemplate::NoContent : HttpTemplate::Ok, header);
}

void TResponder::SendResponse(const XXML& document) const {
    xstring body = document.Str();
    // Logged before the conversion, so the log gets the text in UTF-8.
    Log("send response: ", body);
    // No transliteration: it can put a "<" into the finished markup.
    body.Recode(TRecode::EscapeAmpersands).ConvertEncoding(Dispatcher.GetSystemEncoding(), Utf8, false);

    TParameters parameters = MakeHeader(Success, Caller.HasSource);
    // Stands where an error answer has its reservation number, because both fill the same
    // template.
    parameters.Add("0");
    parameters.Add(std::move(body));
    Send(HttpTemplate::WithBody, parameters);
}

void TResponder::SendErrorResponse(const TRefusal& refusal) const {
    // The text can quote what the till sent, such as a field name with "<" in it, which would
    // break the markup if not escaped.
    xstring body = Concat("<Body><Errortext>", EscapeMarkup(refusal.what()), "</Errortext></Body>");
    Log("send error response: ", body);

    // Source 0 is named only by the error that is about it.
    const bool bySource = Caller.Source != 0 || (Caller.HasSource && refusal.Code == TFunctionError::BadOrigin);
    TParameters parameters = MakeHeader(static_cast<int>(refusal.Code), bySource);
    parameters.Add(xstring(static_cast<uint32_t>(refusal.ResNo)));
    parameters.Add(std::move(body));
    Send(HttpTemplate::WithBody, parameters);
}

TParameters TResponder::MakeHeader(int code, bool bySource) const {
    // The colon tells a source from an outlet in the same place: source 7 is written as ":7".
    return {xstring(static_cast<uint32_t>(code)), xstring(static_cast<uint64_t>(Caller.Transaction)),
            bySource ? Concat(':', Caller.Source) : xstring(Caller.Outlet)};
}

void TResponder::Send(std::string_view packetType, const TParameters& parameters) const {
    Dispatcher.GetHandlers().SendDevicePacket(Sender, packetType, parameters, Caller.Connection,
                                              {.Timeout = SendTimeout, .ConnectionToken = Caller.ConnectionToken});
}

void TResponder::Log(std::string_view what, std::string_view body) const {
    Dispatcher.GetContext().GetLog().Log(Concat("automate: ", ToText(Sender), ' ', what, body), TLevel::Info);
}

}  // namespace orvan
