#pragma once

#include <optional>

#include "guests/search_profiles_automate.h"

namespace orvan {

class TResponder;

/// Answers the till whose profile search the function server has queued.
class TProjectSearchProfilesAutomate final : public TSearchProfilesAutomate {
public:
    using TSearchProfilesAutomate::TSearchProfilesAutomate;

private:
    void OnSearchFailed(int code, const xstring& text) override;
    void OnProfilesFound(const std::vector<TProfile>& profiles) override;

    std::optional<TResponder> FindCaller() const;
};

}  // namespace orvan
