#pragma once

#include <string_view>

namespace orvan {

enum class THttpMethod { Get = 0, Head, Post, Put, Connect, Delete, Notify, MSearch, Response, None };

enum class THttpStatus {
    None = 0,
    Continue = 100,
    SwitchingProtocols = 101,
    Ok = 200,
    Accepted = 202,
    PartialContent = 206,
    MultiStatus = 207,
    MovedPermanently = 301,
    NotModified = 304,
    TemporaryRedirect = 307,
    BadRequest = 400,
    Unauthorized = 401,
    Forbidden = 403,
    NotFound = 404,
    MethodNotAllowed = 405,
    NotAcceptable = 406,
    Conflict = 409,
    RangeNotSatisfiable = 416,
    InternalServerError = 500,
    NotImplemented = 501,
    ServiceUnavailable = 503,
};

enum class TContentEncoding { None = 0, Gzip = 1, Deflate = 2 };

namespace ContentType {
inline constexpr std::string_view Html = "text/html";
inline constexpr std::string_view PlainText = "text/plain; charset=us-ascii";
inline constexpr std::string_view Json = "application/json; charset=\"utf-8\"";
inline constexpr std::string_view Xml = "text/xml; charset=\"utf-8\"";
inline constexpr std::string_view Binary = "application/octet-stream";
}  // namespace ContentType

}  // namespace orvan
