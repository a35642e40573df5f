/*
 * Keeps a set of kind and id pairs under one mutex; the set's ordering gives the sorted listing,
 * and its uniqueness tells a first report from a repeated one.
 */
#include "engine/dispatch/blocked_postings.h"

namespace orvan {

bool TBlockedPostings::IsPostingBlocked(TTargetKind kind, uint32_t id) const {
    std::lock_guard lock(Mutex);
    return Targets.contains({kind, id});
}

bool TBlockedPostings::BlockPosting(TTargetKind kind, uint32_t id) {
    std::lock_guard lock(Mutex);
    return Targets.emplace(kind, id).second;
}

void TBlockedPostings::ClearBlockedPostings(TTargetKind kind) {
    std::lock_guard lock(Mutex);
    // Only the kind is compared, so an equal id blocked under another kind stays.
    std::erase_if(Targets, [kind](const auto& target) { return target.first == kind; });
}

std::vector<std::pair<TTargetKind, uint32_t>> TBlockedPostings::ListBlockedPostings() const {
    std::lock_guard lock(Mutex);
    return {Targets.begin(), Targets.end()};
}

void TBlockedPostings::ClearBlockedPostings() {
    std::lock_guard lock(Mutex);
    Targets.clear();
}

}  // namespace orvan
