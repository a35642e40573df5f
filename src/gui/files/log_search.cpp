#include "gui/files/log_search.h"

#include "gui/gui_handler.h"
#include "net/http/http_incoming.h"
#include "net/http/http_outgoing.h"

namespace orvan {

void TLogSearch::ProxySearch(TGUIRawCall& call) {
    if (!Task && !Task.emplace(Gui.LateAnswers).Create()) {
        Task.reset();
        call.Response = THttpOutgoingResponse(THttpStatus::ServiceUnavailable);
        return;
    }
    const std::string& query = call.Request.GetQuery();
    Task->AddJob({Gui.LateAnswers.Defer(call),
                  {.Folder = GetQueryValue(query, "f"),
                   .NamePattern = GetQueryValue(query, "m"),
                   .Text = GetQueryValue(query, "p")}});
}

void TLogSearch::ProxySearchHits(TGUICall& call) {
    const std::string& query = call.Request->GetQuery();
    call.Json = SearchHits(GetQueryValue(query, "f"), GetQueryValue(query, "p"));
}

}  // namespace orvan
