#pragma once

#include <deque>
#include <optional>
#include <string>
#include <string_view>

#include "platform/clock.h"

namespace orvan {

/// The open login challenges, by the token that the page has chosen. Anyone can ask for one, so their number, their
/// size and their age are limited, and each client's number too: a client's challenges push out its own, and when
/// the store is full, one of the client that holds the most. It has no lock of its own.
class TSalts {
public:
    static constexpr size_t MaxCount = 1000;
    static constexpr size_t MaxPerClient = 16;
    static constexpr size_t MaxTextSize = 256;
    static constexpr std::chrono::minutes Lifetime{10};

    struct TChallenge {
        std::string Salt;
        std::string Reference;  ///< Of the login page that asked.
    };

    /// Replaces the token's challenge. The client's oldest gives way when it has too many, and when the store is full,
    /// the oldest of the client that holds the most. False, and nothing stored, for an empty token or a text that is
    /// too long.
    bool PutSalt(const std::string& token, TChallenge challenge, std::string_view client,
                 platform::TClock::time_point now);

    /// A challenge serves one attempt.
    std::optional<TChallenge> TakeSalt(std::string_view token, platform::TClock::time_point now);

    void Clear() { Entries.clear(); }

private:
    /// The oldest challenge of the client that holds the most; of two that hold as many, the one asked for first.
    void PushOutLargest();

    struct TEntry {
        std::string Token;
        std::string Client;  ///< the address that asked
        TChallenge Challenge;
        platform::TClock::time_point Expiry;
    };

    std::deque<TEntry> Entries;  // oldest first
};

}  // namespace orvan
