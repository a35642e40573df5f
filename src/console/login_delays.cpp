#include "console/login_delays.h"

#include <algorithm>

#include "base/text/xstream.h"
#include "base/text/xstring.h"

namespace orvan {
namespace {

constexpr int MaxDoublings = 5;  // 1 s doubled five times passes 30 s

platform::TTimeout Remaining(TLoginDelays::TTime until, TLoginDelays::TTime now) {
    return std::chrono::ceil<platform::TTimeout>(std::max(until, now) - now);
}

/// A stranger who tries from many addresses must not fill the memory: the times past go, and then the earliest.
void MakeRoomIn(std::map<std::string, TLoginDelays::TTime>& times, TLoginDelays::TTime now) {
    if (times.size() < TLoginDelays::MaxRecords)
        return;
    std::erase_if(times, [&](const auto& entry) { return entry.second <= now; });
    if (times.size() >= TLoginDelays::MaxRecords)
        times.erase(std::ranges::min_element(times, {}, [](const auto& entry) { return entry.second; }));
}

}  // namespace

TLoginDelays::TTry TLoginDelays::Begin(std::string_view account, std::string_view address, TTime now) {
    std::lock_guard lock(Mutex);
    const platform::TTimeout wait = WaitOf(account, address, now);
    const std::string key = PairKey(account, address);
    if (const auto found = NextCheck.find(key); found != NextCheck.end() && found->second > now)
        return {.Wait = std::max(wait, Remaining(found->second, now)), .Checked = false};
    if (wait > 0ms) {
        MakeRoomIn(NextCheck, now);
        NextCheck[key] = now + wait;
    }
    return {.Wait = wait, .Checked = true};
}

platform::TTimeout TLoginDelays::Fail(std::string_view account, std::string_view address, TTime now) {
    std::lock_guard lock(Mutex);
    MakeRoom(now);
    platform::TTimeout wait = Count(AddressKey(address), now);
    if (const std::string key = AccountKey(account); !key.empty())
        wait = std::max(wait, Count(key, now));
    MakeRoomIn(NextCheck, now);
    TTime& next = NextCheck[PairKey(account, address)];
    next = std::max(next, now + wait);
    return wait;
}

void TLoginDelays::Succeed(std::string_view account, std::string_view address) {
    std::lock_guard lock(Mutex);
    Records.erase(AccountKey(account));
    Records.erase(AddressKey(address));
    NextCheck.erase(PairKey(account, address));
}

std::string TLoginDelays::AccountKey(std::string_view account) {
    return account.empty() ? std::string() : "user " + xstring(account).ToLower();
}

std::string TLoginDelays::PairKey(std::string_view account, std::string_view address) {
    return Concat(xstring(account).ToLower(), '\n', address);
}

platform::TTimeout TLoginDelays::GetWait(std::string_view account, std::string_view address, TTime now) const {
    std::lock_guard lock(Mutex);
    return WaitOf(account, address, now);
}

platform::TTimeout TLoginDelays::WaitOf(std::string_view account, std::string_view address, TTime now) const {
    TTime until = now;
    for (const std::string& key : {AccountKey(account), AddressKey(address)}) {
        if (const auto found = Records.find(key); !key.empty() && found != Records.end())
            until = std::max(until, found->second.Until);
    }
    return Remaining(until, now);
}

platform::TTimeout TLoginDelays::Count(const std::string& key, TTime now) {
    TRecord& record = Records[key];
    if (record.Failures > 0 && now - record.Last > Memory)
        record = {};
    const int doublings = std::min(record.Failures++, MaxDoublings);
    const platform::TTimeout delay = platform::LongWait(std::min(FirstDelay * (1 << doublings), LongestDelay));
    record.Last = now;
    record.Until = std::max(record.Until, now + delay);
    return Remaining(record.Until, now);
}

/// The old records go, and then the least delayed.
void TLoginDelays::MakeRoom(TTime now) {
    if (Records.size() < MaxRecords)
        return;
    std::erase_if(Records, [&](const auto& entry) { return now - entry.second.Last > Memory; });
    if (Records.size() < MaxRecords)
        return;
    Records.erase(std::ranges::min_element(Records, {}, [](const auto& entry) { return entry.second.Until; }));
}

}  // namespace orvan
