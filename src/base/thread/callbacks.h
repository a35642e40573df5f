#pragma once

#include <algorithm>
#include <cstdint>
#include <functional>
#include <mutex>
#include <vector>

#include "base/thread/token.h"

namespace orvan {

/// Callbacks by event code. Thread-safe.
///
/// Callbacks run with no lock held, so one may still be running when `Unregister` returns. It must keep its target
/// alive itself, for example by locking a weak_ptr.
template <typename TCode, typename... TArguments>
class TMultiCallback {
public:
    using TFunctor = std::function<void(TArguments...)>;

    /// Returns the token for `Unregister`: a new one, or `token`, so that several callbacks can share one.
    /// An empty functor registers nothing and gives 0.
    uint32_t Register(TCode code, TFunctor functor, uint32_t token = 0) {
        if (!functor)
            return 0;
        if (token == 0)
            token = Tokens.Next();
        std::lock_guard lock(Mutex);
        Entries.push_back({code, token, std::move(functor)});
        return token;
    }

    void Unregister(uint32_t token) {
        std::lock_guard lock(Mutex);
        std::erase_if(Entries, [token](const TEntry& entry) { return entry.Token == token; });
    }

    void UnregisterAll() {
        std::lock_guard lock(Mutex);
        Entries.clear();
    }

    bool HasCallbacks() const {
        std::lock_guard lock(Mutex);
        return !Entries.empty();
    }

    bool HasCallbacks(TCode code) const { return !FunctorsOf(code).empty(); }

    /// Calls the code's callbacks in the order of their registration; false when it has none.
    bool Invoke(TCode code, TArguments... arguments) const {
        const auto functors = FunctorsOf(code);
        for (const TFunctor& functor : functors) {
            try {
                functor(arguments...);
            } catch (...) {
                // One listener's failure must not keep the event from the others.
            }
        }
        return !functors.empty();
    }

private:
    struct TEntry {
        TCode Code;
        uint32_t Token;
        TFunctor Functor;
    };

    std::vector<TFunctor> FunctorsOf(TCode code) const {
        std::vector<TFunctor> functors;
        std::lock_guard lock(Mutex);
        for (const TEntry& entry : Entries) {
            if (entry.Code == code)
                functors.push_back(entry.Functor);
        }
        return functors;
    }

    TToken Tokens;
    mutable std::mutex Mutex;
    std::vector<TEntry> Entries;  // guarded by Mutex
};

}  // namespace orvan
