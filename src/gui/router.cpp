#include "gui/router.h"

#include <algorithm>

#include "base/text/xstream.h"
#include "gui/routes.h"
#include "gui/subjects.h"
#include "net/http/http_incoming.h"
#include "net/http/http_outgoing.h"
#include "platform/process.h"

namespace orvan {
namespace {

constexpr std::string_view DatabasePath = "db/*";
constexpr std::string_view UploadPath = "upload/";
/// An answer of this size has left many small blocks behind, which the process would keep.
constexpr size_t LargeAnswer = size_t{1} << 20;

bool IsPrefixRoute(const TRoute& route) {
    return route.Path.ends_with('*');
}

std::string GetFullPath(const TRoute& route) {
    const std::string_view path = route.Path;
    return Concat(ApiRoot, IsPrefixRoute(route) ? path.substr(0, path.size() - 1) : path);
}

/// The path that a route must have: the prefix of the first prefix route found anywhere in it, or else the path itself.
std::string GetRouteKey(std::string_view path) {
    for (const TRoute& route : GetRoutes()) {
        if (std::string prefix = GetFullPath(route); IsPrefixRoute(route) && path.find(prefix) != path.npos)
            return prefix;
    }
    return std::string(path);
}

const TRoute* FindRoute(const THttpIncoming& request) {
    const std::string key = GetRouteKey(request.GetUrl());
    for (const TRoute& route : GetRoutes()) {
        if (route.Method == request.GetMethod() && GetFullPath(route) == key)
            return &route;
    }
    return nullptr;
}

bool HasRoute(const THttpIncoming& request) {
    const std::string key = GetRouteKey(request.GetUrl());
    return std::ranges::any_of(GetRoutes(), [&](const TRoute& route) { return GetFullPath(route) == key; });
}

bool IsRaw(const TRoute& route) {
    return std::holds_alternative<TRoute::TRawHandler>(route.Handler);
}

/// A failure in the form that the route's callers understand.
THttpOutgoingResponse Failure(const TRoute& route, TGUIResult result, THttpStatus rawStatus) {
    return IsRaw(route) ? THttpOutgoingResponse(rawStatus) : THttpOutgoingResponse(MakeResult(result));
}

THttpOutgoingResponse RefuseStranger(const TRoute& route) {
    return Failure(route, route.Path == DatabasePath ? TGUIResult::DbNotAllowed : TGUIResult::InvalidSession,
                   THttpStatus::Forbidden);
}

}  // namespace

bool RouteRequest(TGUISubjects& subjects, const THttpIncoming& request, THttpOutgoingResponse& response,
                  TSocket socket) {
    if (!HasRoute(request))
        return false;

    const TRoute* route = FindRoute(request);
    if (!route) {
        response = THttpOutgoingResponse(THttpStatus::MethodNotAllowed);
        return true;
    }
    TGUISessionInfo* session = subjects.Gui.Sessions.Authenticate(request);
    if (!session) {
        response = RefuseStranger(*route);
        return true;
    }

    const bool handled = RunGuarded(request.GetUrl(), [&] {
        if (IsRaw(*route)) {
            TGUIRawCall call{request, socket, *session, response};
            std::get<TRoute::TRawHandler>(route->Handler)(subjects, call);
        } else {
            TGUICall call{&request, socket, *session, {}};
            std::get<TRoute::TJsonHandler>(route->Handler)(subjects, call);
            response = THttpOutgoingResponse(call.Json);
        }
    });
    // A handler that threw has left its answer half made, and it may read as done: "success" set before the failure,
    // or a raw answer's header without its body. The page gets the failure instead.
    if (!handled)
        response = Failure(*route, TGUIResult::InternalError, THttpStatus::InternalServerError);
    if (response.GetBody().size() >= LargeAnswer)
        platform::ReleaseFreeMemory();
    return true;
}

bool IsAuthorisedUpload(TGUISubjects& subjects, const THttpIncoming& header) {
    const TRoute* route = FindRoute(header);
    return route && route->Path == UploadPath && subjects.Gui.Sessions.Authenticate(header);
}

THttpOutgoingResponse RefuseOversized(TGUISubjects& subjects, const THttpIncoming& header) {
    const TRoute* route = FindRoute(header);
    if (!route)
        return THttpOutgoingResponse(THttpStatus::BadRequest);
    if (!subjects.Gui.Sessions.Authenticate(header))
        return RefuseStranger(*route);
    return Failure(*route, TGUIResult::InvalidData, THttpStatus::NotAcceptable);
}

}  // namespace orvan
