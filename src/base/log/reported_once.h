#pragma once

#include <set>

#include "base/text/xstring.h"

namespace orvan {

/// Tells a refusal seen for the first time from one that repeats, so that a value which stays wrong raises its alert
/// once and is only logged after that. It holds at most `Capacity` texts, and then starts afresh. Not thread-safe.
class TReportedOnce {
public:
    static constexpr size_t Capacity = 1000;

    /// True the first time it is given a text.
    bool IsNew(const xstring& text) {
        if (Seen.size() >= Capacity)
            Seen.clear();
        return Seen.insert(text).second;
    }

private:
    std::set<xstring> Seen;
};

}  // namespace orvan
