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
/// and the address. Of the tries of one account from one address, one in each wait is checked, however many
/// connections they come over; the others fail unchecked. Each answer is held until the wait is over: a stranger's
/// failures slow the owner of the account, who tries from another address, but never keep them out. Thread-safe.
class TLoginDelays {
public:
    using TTime = platform::TClock::time_point;

    static constexpr platform::TTimeout FirstDelay = 1s;
    static constexpr platform::TTimeout LongestDelay = 30s;
    /// Failures older than this are forgotten.
    static constexpr auto Memory = std::chrono::minutes(15);
    static constexpr size_t MaxRecords = 4096;

    struct TTry {
        /// How long its answer must still be held; zero when it may go at once.
        platform::TTimeout Wait{0};
        /// False for a further try of the account from the address during the wait: it fails without a look.
        bool Checked = true;
        /// Whether it comes during the wait after a failure.
        bool IsEarly() const { return Wait > platform::TTimeout(0); }
    };

    /// How long the answer to a try that comes now must wait; zero when it may go at once. An empty account is one that
    /// nobody has, and counts only the address.
    platform::TTimeout GetWait(std::string_view account, std::string_view address, TTime now) const;
    /// Begins a try that comes now. A try that is to be checked holds back the next one of its account and address
    /// until its answer has gone.
    TTry Begin(std::string_view account, std::string_view address, TTime now);
    /// Counts the failure of a checked try, and gives the wait that it puts on the next one, which is also how long
    /// its own answer is held.
    platform::TTimeout Fail(std::string_view account, std::string_view address, TTime now);
    void Succeed(std::string_view account, std::string_view address);

private:
    struct TRecord {
        int Failures = 0;
        TTime Until;  ///< no answer before
        TTime Last;   ///< of the last failure
    };

    static std::string AccountKey(std::string_view account);
    static std::string AddressKey(std::string_view address) { return "from " + std::string(address); }
    static std::string PairKey(std::string_view account, std::string_view address);
    /// The caller holds Mutex.
    platform::TTimeout WaitOf(std::string_view account, std::string_view address, TTime now) const;
    platform::TTimeout Count(const std::string& key, TTime now);
    void MakeRoom(TTime now);

    mutable std::mutex Mutex;
    std::map<std::string, TRecord> Records;  // guarded by Mutex
    /// By account and address: no try is checked before this time, that of the answer to the last one checked.
    std::map<std::string, TTime> NextCheck;  // guarded by Mutex
};

}  // namespace orvan
