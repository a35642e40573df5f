#include "net/http/http_outgoing.h"

#include <algorithm>
#include <utility>

#include "base/exception.h"
#include "base/json/json.h"
#include "base/text/numbers.h"

namespace orvan {
namespace {

constexpr uint16_t DefaultPort = 80;

using TStatusText = std::pair<THttpStatus, std::string_view>;
constexpr TStatusText StatusTexts[] = {
    {THttpStatus::None, ""},
    {THttpStatus::Continue, "100 Continue"},
    {THttpStatus::SwitchingProtocols, "101 Switching Protocols"},
    {THttpStatus::Ok, "200 OK"},
    {THttpStatus::Accepted, "202 Accepted"},
    {THttpStatus::PartialContent, "206 Partial Content"},
    {THttpStatus::MultiStatus, "207 OK"},
    {THttpStatus::MovedPermanently, "301 Moved Permanently"},
    {THttpStatus::NotModified, "304 Not Modified"},
    {THttpStatus::TemporaryRedirect, "307 Temporary Redirect"},
    {THttpStatus::BadRequest, "400 Bad Request"},
    {THttpStatus::Unauthorized, "401 Unauthorized"},
    {THttpStatus::Forbidden, "403 Forbidden"},
    {THttpStatus::NotFound, "404 Not Found"},
    {THttpStatus::MethodNotAllowed, "405 Method Not Allowed"},
    {THttpStatus::NotAcceptable, "406 Not Acceptable"},
    {THttpStatus::Conflict, "409 Conflict"},
    {THttpStatus::RangeNotSatisfiable, "416 Request Range not satisfiable"},
    {THttpStatus::NotImplemented, "501 Not Implemented"},
    {THttpStatus::ServiceUnavailable, "503 Service Unavailable"},
};

std::string RequestLine(THttpMethod method, std::string_view url) {
    using TMethodName = std::pair<THttpMethod, const char*>;
    static constexpr TMethodName names[] = {{THttpMethod::Post, "POST "},
                                            {THttpMethod::Put, "PUT "},
                                            {THttpMethod::Connect, "CONNECT "},
                                            {THttpMethod::Delete, "DELETE "}};
    const auto found = std::ranges::find(names, method, &TMethodName::first);
    return (found == std::end(names) ? "GET " : found->second) + std::string(url) + " HTTP/1.1";
}

}  // namespace

std::string_view HttpStatusText(THttpStatus status) {
    const auto found = std::ranges::find(StatusTexts, status, &TStatusText::first);
    return found == std::end(StatusTexts) ? "500 Internal Server Error" : found->second;
}

std::string HttpDate(std::chrono::system_clock::time_point time) {
    using namespace std::chrono;
    static constexpr const char* weekdays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    static constexpr const char* months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                             "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    const sys_days midnight = floor<days>(time);
    const year_month_day date(midnight);
    const auto second = static_cast<int>((time - midnight) / 1s);
    std::string text;
    AppendFormat(text, "%s, %2u %s %4d %02d:%02d:%02d GMT", weekdays[weekday(midnight).c_encoding()],
                 unsigned{date.day()}, months[unsigned{date.month()} - 1], int{date.year()}, second / 3600,
                 second / 60 % 60, second % 60);
    return text;
}

HttpOutgoing::HttpOutgoing(std::string startLine, std::string body)
    : Header(std::move(startLine)),
      HeaderTags{{"Connection", "close"}, {"Content-Length", std::to_string(body.size())}, {"Date", HttpDate()}},
      Body(std::move(body)) {}

void HttpOutgoing::SetHeader(std::string name, std::string value) {
    HeaderTags.insert_or_assign(std::move(name), std::move(value));
}

void HttpOutgoing::SetContentRange(int64_t first, int64_t last, int64_t total) {
    SetHeader("Content-Range",
              "bytes " + std::to_string(first) + "-" + std::to_string(last) + "/" + std::to_string(total));
    SetHeader("Accept-Ranges", "bytes");
}

void HttpOutgoing::Clear() {
    Header.clear();
    HeaderTags.clear();
    Body.clear();
}

std::string HttpOutgoing::Get() const {
    MY_ASSERT(!HeaderTags.empty());
    MY_ASSERT(!Header.empty());
    std::string text = Header + "\r\n";
    for (const auto& [name, value] : HeaderTags)
        text.append(name).append(": ").append(value).append("\r\n");
    text.append("\r\n").append(Body);
    return text;
}

THttpOutgoingRequest::THttpOutgoingRequest(THttpMethod method, std::string_view url, std::string_view host,
                                           uint16_t port, std::string body)
    : HttpOutgoing(RequestLine(method, url), std::move(body)) {
    if (!host.empty())
        SetHeader("Host", std::string(host) + (port == 0 || port == DefaultPort ? "" : ":" + std::to_string(port)));
}

THttpOutgoingRequest THttpOutgoingRequest::Soap(std::string envelope, std::string_view url, std::string_view host,
                                                uint16_t port, std::string_view action) {
    THttpOutgoingRequest request(THttpMethod::Post, url, host, port, std::move(envelope));
    request.SetHeader("Content-Type", std::string(ContentType::Xml));
    request.SetHeader("SOAPAction", '"' + std::string(action.empty() ? url : action) + '"');
    return request;
}

THttpOutgoingResponse::THttpOutgoingResponse(THttpStatus status, std::string body, std::string_view contentType,
                                             TContentEncoding encoding)
    : HttpOutgoing("HTTP/1.1 " + std::string(HttpStatusText(status)), std::move(body)), Status(status) {
    if (!contentType.empty())
        SetHeader("Content-Type", std::string(contentType));
    if (encoding != TContentEncoding::None)
        SetHeader("Content-Encoding", encoding == TContentEncoding::Gzip ? "gzip" : "deflate");
}

THttpOutgoingResponse::THttpOutgoingResponse(const Json::Value& value, THttpStatus status)
    : THttpOutgoingResponse(status, value.isNull() ? std::string() : CompactJson(value), ContentType::Json) {}

}  // namespace orvan
