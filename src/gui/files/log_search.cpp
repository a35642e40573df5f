#include "gui/files/log_search.h"

#include "gui/files/file_search.h"
#include "gui/files/readable_file.h"
#include "gui/gui_handler.h"
#include "net/http/http_incoming.h"
#include "net/http/http_outgoing.h"

namespace orvan {
namespace {

/// A search gives up after three minutes; one that waits behind another gets a minute more.
constexpr auto SearchAnswerLimit = 240s;

/// Its answer goes to the connection that asked, if that still waits.
class TSearchJob final : public TBackgroundJob {
public:
    TSearchJob(TLateAnswers& answers, TLateAnswers::TTicket ticket, TSearchRequest request)
        : Answers(answers), Ticket(ticket), Request(std::move(request)) {}

    void Run(const std::function<bool()>& stopping) override {
        if (!Answers.IsWaiting(Ticket))
            return;  // the connection has gone, or the request has had its answer
        THttpOutgoingResponse response(MakeResult(TGUIResult::InternalError));
        RunGuarded("log search", [&] { response = THttpOutgoingResponse(SearchFiles(Request, stopping)); });
        if (stopping())
            Answers.Abandon(Ticket);
        else
            Answers.Answer(Ticket, response);
    }

    void Drop() override { Answers.Abandon(Ticket); }

private:
    TLateAnswers& Answers;
    const TLateAnswers::TTicket Ticket;
    const TSearchRequest Request;
};

}  // namespace

void TLogSearch::ProxySearch(TGUIRawCall& call) {
    TBackgroundTask* task = Gui.GetBackgroundTask();
    if (!task) {
        call.Response = THttpOutgoingResponse(THttpStatus::ServiceUnavailable);
        return;
    }
    const std::string& query = call.Request.GetQuery();
    if (!MayReach(Gui, call.Session, GetQueryValue(query, "f"))) {
        call.Response = THttpOutgoingResponse(THttpStatus::Forbidden);
        return;
    }
    const auto ticket =
        Gui.LateAnswers.Defer(call, SearchAnswerLimit, THttpOutgoingResponse(MakeResult(TGUIResult::LongRunningTask)));
    task->AddJob(std::make_unique<TSearchJob>(Gui.LateAnswers, ticket,
                                              TSearchRequest{.Folder = GetQueryValue(query, "f"),
                                                             .NamePattern = GetQueryValue(query, "m"),
                                                             .Text = GetQueryValue(query, "p")}));
}

void TLogSearch::ProxySearchHits(TGUICall& call) {
    const std::string& query = call.Request->GetQuery();
    const xstring file = GetQueryValue(query, "f");
    if (!MayReach(Gui, call.Session, file))
        return SetResult(call.Json, TGUIResult::InvalidResource);
    call.Json = SearchHits(file, GetQueryValue(query, "p"));
}

}  // namespace orvan
