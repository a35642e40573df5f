/*
 * Keeps login challenges in one queue, ordered by expiry, and bounds it at each insert. PutSalt
 * first calls TakeSalt, which clears expired entries and an earlier one under the same token, then
 * makes room per client and in total before it appends. Both take the time from the caller.
 */
#include "gui/salts.h"

#include <algorithm>
#include <map>
#include <ranges>

namespace orvan {

bool TSalts::PutSalt(const std::string& token, TChallenge challenge, std::string_view client,
                     platform::TClock::time_point now) {
    // Done before anything is counted, so that a token never occurs twice and the limits below
    // cover live entries.
    TakeSalt(token, now);
    if (token.empty() || std::max({token.size(), challenge.Salt.size(), challenge.Reference.size()}) > MaxTextSize)
        return false;
    const auto isOwn = [&](const TEntry& entry) { return entry.Client == client; };
    if (static_cast<size_t>(std::ranges::count_if(Entries, isOwn)) >= MaxPerClient)
        Entries.erase(std::ranges::find_if(Entries, isOwn));
    // A stranger who asks from many addresses fills the store: a new client must still get in.
    if (Entries.size() >= MaxCount)
        PushOutLargest();
    Entries.push_back({token, std::string(client), std::move(challenge), now + Lifetime});
    return true;
}

void TSalts::PushOutLargest() {
    // The keys are views of the entries' own strings, so the map must not be used after the erase.
    std::map<std::string_view, size_t> counts;
    for (const TEntry& entry : Entries)
        ++counts[entry.Client];
    const size_t largest = std::ranges::max(counts | std::views::values);
    Entries.erase(std::ranges::find_if(Entries, [&](const TEntry& entry) { return counts[entry.Client] == largest; }));
}

std::optional<TSalts::TChallenge> TSalts::TakeSalt(std::string_view token, platform::TClock::time_point now) {
    // Appending with one fixed lifetime keeps the next to expire in front, as long as `now` does
    // not run backwards.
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
