#pragma once

#include <json/value.h>

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "base/text/xstring.h"
#include "gui/session.h"

// What the handlers of routes and websocket events are given, and what they share. A handler runs in the web server's
// thread, under the GUI lock, and only for a valid session.

namespace orvan {

class THttpIncoming;
class THttpOutgoingResponse;

/// A call of a JSON route, or a websocket event.
struct TGUICall {
    const THttpIncoming* Request;  ///< Null for an event.
    TSocket Socket;
    TGUISessionInfo& Session;
    /// For a route it starts as null and is sent as the answer. For an event it starts as the message, an object.
    Json::Value Json;
};

/// A call of a route that makes its own HTTP answer. A handler that writes to the socket itself clears the response.
struct TGUIRawCall {
    const THttpIncoming& Request;
    TSocket Socket;
    TGUISessionInfo& Session;
    THttpOutgoingResponse& Response;
};

enum class TGUIResult {
    InvalidSession = 100,
    InvalidData = 101,
    InvalidResource = 102,
    Busy = 103,
    NotSupported = 104,
    InternalError = 105,
    XmppNotConnected = 106,
    LongRunningTask = 107,

    // These three read as an empty table; the first is a success.
    DbEmpty = 1000,
    DbNotRegistered = 1001,
    DbNotAllowed = 1002,

    DbFailed = 1003,
    DbNotRouted = 1004,
    DbPreprocessorFailed = 1005,
};

/// Sets "success", "event", what else belongs to the code, and a "hint" that is not empty. Other members stay.
void SetResult(Json::Value& answer, TGUIResult result, std::string_view hint = {});

/// An answer of nothing but the result.
Json::Value MakeResult(TGUIResult result, std::string_view hint = {});

/// An answer of nothing but "success".
Json::Value MakeSuccess();

/// The request's body. Nothing, and a line on standard error, unless it is a JSON object.
std::optional<Json::Value> GetJson(const THttpIncoming& request);

/// Any JSON value that is written with single quotes in place of double ones.
std::optional<Json::Value> GetJson(std::string_view text);

/// The value of the first parameter of exactly that name; empty when there is none.
xstring GetQueryValue(std::string_view query, std::string_view name);

/// Runs the work of one request. False when it threw, which is reported on standard error.
bool RunGuarded(std::string_view path, const std::function<void()>& work);

/// The compact text without session id, token and password, for a line on standard error.
std::string WithoutSecrets(Json::Value message);

/// Says on standard error that a text is not the JSON that was expected. It may hold secrets, so only its size is told.
void ReportBadJson(std::string_view operation, std::string_view text);

}  // namespace orvan
