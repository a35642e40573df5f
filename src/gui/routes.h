#pragma once

#include <span>
#include <string_view>
#include <variant>

#include "gui/call.h"
#include "net/http/http_types.h"

namespace orvan {

struct TGUISubjects;

/// Every path of the REST API lies below this one.
inline constexpr std::string_view ApiRoot = "/kiv/api/v1/";

/// One operation of the REST API. The router calls its handler only for a valid session.
struct TRoute {
    using TJsonHandler = void (*)(TGUISubjects&, TGUICall&);
    using TRawHandler = void (*)(TGUISubjects&, TGUIRawCall&);

    THttpMethod Method;
    /// Below `ApiRoot`. With a closing "*" the route takes every path that holds the rest, wherever it does; a path
    /// that holds several belongs to the first in the table.
    std::string_view Path;
    std::variant<TJsonHandler, TRawHandler> Handler;
};

std::span<const TRoute> GetRoutes();

}  // namespace orvan
