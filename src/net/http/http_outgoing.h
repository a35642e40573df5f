#pragma once

#include <json/forwards.h>

#include <chrono>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>

#include "net/http/http_types.h"

namespace orvan {

/// "404 Not Found" and the like; a status without a text of its own gives that of 500.
std::string_view HttpStatusText(THttpStatus status);

/// "Sat,  5 Dec 2026 09:30:00 GMT": the day is padded with a blank.
std::string HttpDate(std::chrono::system_clock::time_point time = std::chrono::system_clock::now());

/// An HTTP message to be sent. It starts with the fields Content-Length, Date and "Connection: close".
class HttpOutgoing {
public:
    /// Adds a field or replaces its value; Content-Length too.
    void SetHeader(std::string name, std::string value);
    /// Sets Content-Range to "bytes first-last/total", and Accept-Ranges.
    void SetContentRange(int64_t first, int64_t last, int64_t total);

    const std::string& GetBody() const { return Body; }

    /// Empties the message. The web server sends nothing for an empty one.
    void Clear();
    bool IsEmpty() const { return Header.empty() || HeaderTags.empty(); }

    /// The wire text, with the fields in the byte order of their names. Throws for an empty message.
    std::string Get() const;

protected:
    HttpOutgoing(std::string startLine, std::string body);

private:
    std::string Header;
    std::map<std::string, std::string> HeaderTags;
    std::string Body;
};

class THttpOutgoingRequest : public HttpOutgoing {
public:
    /// POST, PUT, CONNECT and DELETE go out as they are, every other method as GET. An empty host gives no Host field,
    /// and the ports 0 and 80 are not named in it.
    THttpOutgoingRequest(THttpMethod method, std::string_view url, std::string_view host, uint16_t port,
                         std::string body = {});

    /// A POST of the envelope's text. The SOAPAction is the action in quotes, or the URL when that is empty.
    static THttpOutgoingRequest Soap(std::string envelope, std::string_view url, std::string_view host, uint16_t port,
                                     std::string_view action = {});
};

class THttpOutgoingResponse : public HttpOutgoing {
public:
    /// The body is any bytes, already encoded. An empty content type gives no such field.
    explicit THttpOutgoingResponse(THttpStatus status, std::string body = {}, std::string_view contentType = {},
                                   TContentEncoding encoding = TContentEncoding::None);
    /// The value's compact text; no body for a null value.
    explicit THttpOutgoingResponse(const Json::Value& value, THttpStatus status = THttpStatus::Ok);

    /// `None` after `Clear`.
    THttpStatus GetStatus() const { return IsEmpty() ? THttpStatus::None : Status; }

private:
    THttpStatus Status;
};

}  // namespace orvan
