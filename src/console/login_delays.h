#pragma once

#include <cstddef>
#include <map>
#include <mutex>
#include <string>
#include <string_view>

#include "platform/clock.h"

namespace orvan {

/// Failed logins slow the next try: of the same account from anywhere, and of any account from the same address. The
/// first failure costs a second, each further one twice as much, up to half a minute; a success forgets the account
/// and the address. A try that comes during the wait is still checked, and its answer, success or failure, is held
/// until the wait is over: a stranger's failures slow the owner of the account, but never keep them out. Thread-safe.
class TLoginDelays {
public:
    using TTime = platform::TClock::time_point;

    static constexpr platform::TTimeout FirstDelay = 1s;
    static constexpr platform::TTimeout LongestDelay = 30s;
    /// Failures older than this are forgotten.
    static constexpr auto Memory = std::chrono::minutes(15);
    static constexpr size_t MaxRecords = 4096;

    /// How long the answer to a try that comes now must still be held; zero when it may go at once. An empty account is
    /// one that nobody has, and counts only the address.
    platform::TTimeout GetWait(std::string_view account, std::string_view address, TTime now) const;
    /// Notes a try that comes during the wait. True for the first one of that wait only: the log hears of no more.
    bool NoteEarlyTry(std::string_view account, std::string_view address, TTime now);
    /// Counts a failure, and gives the wait that it puts on the next try.
    platform::TTimeout Fail(std::string_view account, std::string_view address, TTime now);
    void Succeed(std::string_view account, std::string_view address);

private:
    struct TRecord {
        int Failures = 0;
        TTime Until;  ///< no answer before
        TTime Last;   ///< of the last failure
        TTime Noted;  ///< the end of the wait whose early try was last noted
    };

    static std::string AccountKey(std::string_view account);
    static std::string AddressKey(std::string_view address) { return "from " + std::string(address); }
    platform::TTimeout Count(const std::string& key, TTime now);
    void MakeRoom(TTime now);

    mutable std::mutex Mutex;
    std::map<std::string, TRecord> Records;  // guarded by Mutex
};

}  // namespace orvan
