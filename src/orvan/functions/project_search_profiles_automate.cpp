#include "orvan/functions/project_search_profiles_automate.h"

#include "orvan/functions/body_fields.h"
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
    if (BufferedMessage)
        MakeResponder().SendErrorResponse({ToFunctionError(code), text.empty() ? NoProfilesText : text});
}

void TProjectSearchProfilesAutomate::OnProfilesFound(const std::vector<TProfile>& profiles) {
    if (!BufferedMessage)
        return;
    if (profiles.empty())
        return MakeResponder().SendErrorResponse({TFunctionError::NoProfiles, NoProfilesText});

    XXML answer;
    for (const TProfile& profile : profiles) {
        TXmlNode* node = answer.AddNode(BodyRoot, "Profile");
        for (const auto& [name, value] : profile)
            answer.AddChild(node, name, value);
    }
    MakeResponder().SendResponse(answer);
}

TResponder TProjectSearchProfilesAutomate::MakeResponder() const {
    return {Dispatcher, GetId(), TCaller::OfCommand(BufferedCommand)};
}

}  // namespace orvan
