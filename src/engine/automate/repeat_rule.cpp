#include "engine/automate/repeat_rule.h"

#include <algorithm>
#include <chrono>

#include "base/text/numbers.h"
#include "platform/random.h"

namespace orvan {
namespace {

constexpr int ServiceUnavailable = 503;
constexpr int Ok = 200;

/// The fault codes of a busy PMS. The higher the code, the longer it wants to be left alone.
constexpr int FirstBusyCode = 99990;
constexpr int LastBusyCode = 99999;
constexpr std::chrono::seconds ShortestBackOff = 5s;
constexpr uint32_t BackOffSpreadSeconds = 30;

constexpr platform::TTimeout RetryPauseStep = 100ms;

}  // namespace

TRequestOutcome ClassifyStatus(int status) {
    if (status == Ok)
        return TRequestOutcome::Reply;
    return status == ServiceUnavailable ? TRequestOutcome::NotCarriedOut : TRequestOutcome::Failed;
}

TRequestOutcome ClassifyFaultCode(std::string_view code) {
    const auto number = ReadWholeNumber<int>(code);
    return number && *number >= FirstBusyCode && *number <= LastBusyCode ? TRequestOutcome::Busy
                                                                         : TRequestOutcome::Reply;
}

platform::TTimeout RepeatPause(TRequestOutcome outcome, int tries, int faultCode) {
    platform::TTimeout pause = FirstRepeatPause;
    if (outcome == TRequestOutcome::Busy) {
        const auto unit = ShortestBackOff + std::chrono::seconds(platform::SecureRandom(BackOffSpreadSeconds));
        pause = unit * (std::clamp(faultCode, FirstBusyCode, LastBusyCode) - FirstBusyCode + 1);
    } else {
        // Doubled until the ceiling, which it reaches long before the factor could overflow.
        for (int doubled = 1; doubled < tries && pause < LongestRepeatPause; ++doubled)
            pause *= 2;
    }
    return std::min(pause, LongestRepeatPause);
}

platform::TTimeout LocalRetryPause(int retries) {
    // A read of the store that keeps failing would otherwise ask the PMS again every second.
    platform::TTimeout pause = RetryPauseStep;
    for (int doubled = 1; doubled < retries && pause < LongestRepeatPause; ++doubled)
        pause *= 2;
    return std::min(pause, LongestRepeatPause);
}

}  // namespace orvan
