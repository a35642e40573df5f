#include "orvan/functions/project_search_profiles_automate.h"

#include "orvan/functions/body_fields.h"
#include "orvan/functions/project_communication_handler.h"
#include "orvan/functions/refusal.h"
#include "orvan/functions/responder.h"

namespace orvan {
namespace {

constexpr char NoProfilesText[] = "No profiles found";

/// The PMS's codes above this are moved up, out of the way of the function server's own.
constexpr int LastUnshiftedCode = 1000;
constexpr uint32_t CodeShift = 30;

TFunctionError ToFunctionError(int faultCode) {
    // A till would take 0 for success.
    if (faultCode == 0 || faultCode == TSearchProfilesAutomate::Unanswered)
        return TFunctionError::SearchFailed;
    return static_cast<TFunctionError>(static_cast<uint32_t>(faultCode) +
                                       (faultCode > LastUnshiftedCode ? CodeShift : 0));
}

}  // namespace

void TProjectSearchProfilesAutomate::OnSearchFailed(int code, const xstring& text) {
    if (const auto responder = FindCaller())
        responder->SendErrorResponse({ToFunctionError(code), text.empty() ? NoProfilesText : text});
}

void TProjectSearchProfilesAutomate::OnProfilesFound(const std::vector<TProfile>& profiles) {
    const auto responder = FindCaller();
    if (!responder)
        return;
    if (profiles.empty())
        return responder->SendErrorResponse({TFunctionError::NoProfiles, NoProfilesText});

    XXML answer;
    for (const TProfile& profile : profiles) {
        TXmlNode* node = answer.AddNode(BodyRoot, "Profile");
        for (const auto& [name, value] : profile)
            answer.AddChild(node, name, value);
    }
    responder->SendResponse(answer);
}

/// A stored search can outlive its connection. The till that has the number now would take the answer for that to its
/// own request, which may be an invoice.
std::optional<TResponder> TProjectSearchProfilesAutomate::FindCaller() const {
    if (!BufferedMessage)
        return std::nullopt;
    const TCaller caller = TCaller::OfCommand(BufferedCommand);
    if (caller.ConnectionToken == TProjectCommunicationHandler::GetConnectionToken(Dispatcher, caller.Connection))
        return TResponder(Dispatcher, GetId(), caller);
    Log("connection of the profile search is gone (send no response)", TLevel::Info);
    return std::nullopt;
}

}  // namespace orvan
