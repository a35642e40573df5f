#pragma once

#include <cstdint>
#include <mutex>
#include <set>
#include <utility>
#include <vector>

namespace orvan {

enum class TTargetKind {
    Target = 0,  ///< A TAA, the PMS's article.
    Payment = 1,
    CashRegister = 2,
    PricedTarget = 3,  ///< A TAA that lacks a price.
    Article = 4,
};

/// Posting targets that were found missing. Postings to them wait until the settings change. Thread-safe; its lock is
/// a leaf.
class TBlockedPostings {
public:
    bool IsPostingBlocked(TTargetKind kind, uint32_t id) const;
    /// True only for the first report of a target, so that its error is raised once.
    bool BlockPosting(TTargetKind kind, uint32_t id);
    void ClearBlockedPostings(TTargetKind kind);
    /// Of all kinds.
    void ClearBlockedPostings();
    /// What is blocked now, by kind and then by id.
    std::vector<std::pair<TTargetKind, uint32_t>> ListBlockedPostings() const;

private:
    mutable std::mutex Mutex;
    std::set<std::pair<TTargetKind, uint32_t>> Targets;  // guarded by Mutex
};

}  // namespace orvan
