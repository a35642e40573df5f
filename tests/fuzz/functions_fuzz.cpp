// The bytes of one till's connection to the function server.

#include "fuzz/fuzz.h"
#include "net/http/http_incoming.h"
#include "orvan/functions/http_framing.h"
#include "orvan/functions/http_templates.h"

namespace orvan::fuzz {
namespace {

using TKind = TRequestFrame::TKind;

struct TRequest {
    std::string Name;
    TParameters Parameters;

    bool operator==(const TRequest&) const = default;
};

// Both lists are built on the first call and last for the whole run, so a template pointer that
// refers to this list stays valid for every packet.
const std::list<TIncomingTemplate>& RequestTemplates() {
    static const auto made = MakeRequestTemplates();
    static const std::list<TIncomingTemplate> templates(made.begin(), made.end());
    return templates;
}

TRequest Unpack(const TLogicalPacket& packet) {
    // The null check has to come before the cast, which in turn is sound only because the framer
    // was given a list of TIncomingTemplate.
    Require(packet.Template != nullptr, "every request fits a template");
    const auto parameters = static_cast<const TIncomingTemplate*>(packet.Template)->ExtractParameters(packet);
    // A size above the index Outlet means that this slot exists, and CheckAnswer reads it later
    // without checking again.
    Require(parameters && parameters->Size() > TRequestParameter::Outlet, "every request has its parameters");
    return {packet.Name, *parameters};
}

/// Up to the first request that breaks a limit: how much is dropped with it depends on what has arrived.
std::vector<TRequest> Frame(const TPieces& pieces) {
    std::vector<TRequest> requests;
    // Holds the tail of a request until a later piece completes it, so a request may span several
    // pieces.
    std::string unread;
    for (const std::string_view piece : pieces) {
        unread += piece;
        while (!unread.empty()) {
            const TRequestFrame frame = FrameRequest(unread, RequestTemplates());
            // A length of zero would erase nothing and repeat the inner loop forever, so only
            // Incomplete, which leaves that loop, may have it. A length past the end would claim
            // bytes that have not arrived.
            Require((frame.Length == 0) == (frame.Kind == TKind::Incomplete) && frame.Length <= unread.size(),
                    "a frame takes some of the bytes that are there");
            if (frame.Kind == TKind::Incomplete)
                break;
            if (frame.Kind == TKind::HeaderTooLong || frame.Kind == TKind::BadContentLength)
                return requests;
            // Frames of other kinds are dropped by their length and leave no trace in the result.
            if (frame.Kind == TKind::Request)
                requests.push_back(Unpack(frame.Packet));
            unread.erase(0, frame.Length);
        }
    }
    return requests;
}

/// An answer repeats the till's transaction and outlet in its header.
void CheckAnswer(const TParameters& request) {
    static const TOutgoingTemplate withBody = MakeResponseTemplates().back();
    std::string error;
    const auto packet = withBody.Build(
        {"1", request.Get(TRequestParameter::Transaction), request.Get(TRequestParameter::Outlet), "0", "body"}, error);
    // A failed Build becomes an empty response, so one requirement covers both steps.
    const auto response = packet ? ComposeResponse(*packet) : std::nullopt;
    Require(response.has_value(), "every request can be answered");
    const THttpIncoming answer(*response);
    // The response is parsed again as a client would do it. If a transaction or an outlet could
    // end the header early or shift the length, the body read back would no longer be "body".
    Require(answer.GetDecodeState() == TDecodeState::Complete && answer.GetBody() == "body",
            "nothing that a till sends changes where its answer ends");
}

}  // namespace

void Examine(std::string_view input) {
    const std::vector<TRequest> requests = Frame({input});
    Require(Frame(Cut(input)) == requests, "cuts do not change the requests");
    for (const TRequest& request : requests)
        CheckAnswer(request.Parameters);
}

}  // namespace orvan::fuzz
