#include "gui/salts.h"

#include <algorithm>

namespace orvan {

void TSalts::PutSalt(const std::string& token, TChallenge challenge, platform::TClock::time_point now) {
    TakeSalt(token, now);
    if (token.empty() || std::max({token.size(), challenge.Salt.size(), challenge.Reference.size()}) > MaxTextSize)
        return;
    if (Entries.size() == MaxCount)
        Entries.pop_front();
    Entries.push_back({token, std::move(challenge), now + Lifetime});
}

std::optional<TSalts::TChallenge> TSalts::TakeSalt(std::string_view token, platform::TClock::time_point now) {
    while (!Entries.empty() && Entries.front().Expiry <= now)
        Entries.pop_front();

    const auto found = std::ranges::find(Entries, token, &TEntry::Token);
    if (found == Entries.end())
        return std::nullopt;
    TChallenge challenge = std::move(found->Challenge);
    Entries.erase(found);
    return challenge;
}

}  // namespace orvan
