#include "gui/router.h"

#include <algorithm>

#include "base/text/xstream.h"
#include "gui/routes.h"
#include "gui/subjects.h"
#include "net/http/http_incoming.h"
#include "net/http/http_outgoing.h"

namespace orvan {
namespace {

constexpr std::string_view DatabasePath = "db/*";
constexpr std::string_view UploadPath = "upload/";

bool Matches(std::string_view routePath, const THttpIncoming& request) {
    std::string_view path = request.GetUrl();
    if (!path.starts_with(ApiRoot))
        return false;
    path.remove_prefix(ApiRoot.size());
    return routePath.ends_with('*') ? path.starts_with(routePath.substr(0, routePath.size() - 1)) : path == routePath;
}

const TRoute* FindRoute(const THttpIncoming& request) {
    for (const TRoute& route : GetRoutes()) {
        if (route.Method == request.GetMethod() && Matches(route.Path, request))
            return &route;
    }
    return nullptr;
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
    if (std::ranges::none_of(GetRoutes(), [&](const TRoute& route) { return Matches(route.Path, request); }))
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
    if (!handled)
        response = Failure(*route, TGUIResult::InternalError, THttpStatus::InternalServerError);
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
