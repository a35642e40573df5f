#include "console/login_delays.h"

#include <algorithm>

#include "base/text/xstring.h"

namespace orvan {
namespace {

constexpr int MaxDoublings = 5;  // 1 s doubled five times passes 30 s

}  // namespace

platform::TTimeout TLoginDelays::GetWait(std::string_view account, std::string_view address, TTime now) const {
    std::lock_guard lock(Mutex);
    TTime until = now;
    for (const std::string& key : {AccountKey(account), AddressKey(address)}) {
        if (const auto found = Records.find(key); !key.empty() && found != Records.end())
            until = std::max(until, found->second.Until);
    }
    return std::chrono::ceil<platform::TTimeout>(until - now);
}

bool TLoginDelays::NoteEarlyTry(std::string_view account, std::string_view address, TTime now) {
    std::lock_guard lock(Mutex);
    bool first = false;
    for (const std::string& key : {AccountKey(account), AddressKey(address)}) {
        const auto found = key.empty() ? Records.end() : Records.find(key);
        if (found == Records.end() || found->second.Until <= now)
            continue;
        // Failures during the wait lengthen it: a long run of them is noted again once the part already noted is over.
        TRecord& record = found->second;
        first = first || record.Noted <= now;
        if (record.Noted <= now)
            record.Noted = record.Until;
    }
    return first;
}

platform::TTimeout TLoginDelays::Fail(std::string_view account, std::string_view address, TTime now) {
    std::lock_guard lock(Mutex);
    MakeRoom(now);
    platform::TTimeout wait = Count(AddressKey(address), now);
    if (const std::string key = AccountKey(account); !key.empty())
        wait = std::max(wait, Count(key, now));
    return wait;
}

void TLoginDelays::Succeed(std::string_view account, std::string_view address) {
    std::lock_guard lock(Mutex);
    Records.erase(AccountKey(account));
    Records.erase(AddressKey(address));
}

std::string TLoginDelays::AccountKey(std::string_view account) {
    return account.empty() ? std::string() : "user " + xstring(account).ToLower();
}

platform::TTimeout TLoginDelays::Count(const std::string& key, TTime now) {
    TRecord& record = Records[key];
    if (record.Failures > 0 && now - record.Last > Memory)
        record = {};
    const int doublings = std::min(record.Failures++, MaxDoublings);
    const platform::TTimeout delay = platform::LongWait(std::min(FirstDelay * (1 << doublings), LongestDelay));
    record.Last = now;
    record.Until = std::max(record.Until, now + delay);
    return std::chrono::ceil<platform::TTimeout>(record.Until - now);
}

/// A stranger who tries from many addresses must not fill the memory: the old records go, and then the least delayed.
void TLoginDelays::MakeRoom(TTime now) {
    if (Records.size() < MaxRecords)
        return;
    std::erase_if(Records, [&](const auto& entry) { return now - entry.second.Last > Memory; });
    if (Records.size() < MaxRecords)
        return;
    Records.erase(std::ranges::min_element(Records, {}, [](const auto& entry) { return entry.second.Until; }));
}

}  // namespace orvan
