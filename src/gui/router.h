#pragma once

#include <string>

#include "platform/socket_types.h"

namespace orvan {

class THttpIncoming;
class THttpOutgoingResponse;
struct TGUISubjects;

// The door to the REST API. The caller holds the GUI lock.

/// False, with the response untouched, when no route has the request's path.
bool RouteRequest(TGUISubjects& subjects, const THttpIncoming& request, THttpOutgoingResponse& response,
                  TSocket socket);

/// Whether this is the header of an upload by a valid session.
bool IsAuthorisedUpload(TGUISubjects& subjects, const THttpIncoming& header);

/// The answer to a request whose body is too large to be read.
THttpOutgoingResponse RefuseOversized(TGUISubjects& subjects, const THttpIncoming& header);

}  // namespace orvan
