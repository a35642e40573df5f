#pragma once

#include <string_view>

#include "platform/clock.h"

namespace orvan {

/// The one rule for a request to the PMS that has to be asked again: what came of it, how long to wait before the next
/// try, and when that is told.
///
/// | outcome       | what it is                                              | pause before the next try           |
/// |---------------|---------------------------------------------------------|-------------------------------------|
/// | Reply         | a whole answer that parses, a fault included             | none: the automate reads it         |
/// | Busy          | the fault codes 99990 to 99999                          | (5 s + up to 30 s) x (code - 99989) |
/// | NotCarriedOut | status 503: the PMS did not carry the request out       | 1 s, doubled with each in a row     |
/// | Failed        | it may have been carried out, but no usable answer came | 1 s, doubled with each in a row     |
/// | NeverSent     | it did not leave, or the link stopped under it          | until the PMS can be reached again  |
///
/// Every pause ends at `LongestRepeatPause`. All but Reply and NeverSent continue a row of tries without a usable
/// answer, and the `ReportedTries`-th of a row raises one interface error (TAutomateEx). NeverSent is the link's
/// to tell: the login cycle reports a PMS that cannot be reached.
enum class TRequestOutcome { Reply, Busy, NotCarriedOut, Failed, NeverSent };

constexpr platform::TTimeout FirstRepeatPause = 1s;
constexpr platform::TTimeout LongestRepeatPause = 60s;
/// So many tries in a row without a usable answer are no accident any more.
constexpr int ReportedTries = 3;

/// Of a whole HTTP answer.
TRequestOutcome ClassifyStatus(int status);
/// Of a reply that parses: Busy or Reply. A code that is not wholly a number, or none at all, is no busy code.
TRequestOutcome ClassifyFaultCode(std::string_view code);

/// Before the next try, the `tries`-th in a row without a usable answer (from 1), which ended as `outcome`. For Busy,
/// `faultCode` is the code.
platform::TTimeout RepeatPause(TRequestOutcome outcome, int tries, int faultCode = 0);

/// The pause before a message is started again after a step of the program's own failed, such as a write that was
/// refused: 100 ms, twice as long with each further try, up to the ceiling. The PMS is not to blame, a full disk may be
/// freed at any moment, and the first refusal of a message alerts the operator (TAutomate::ReportRefusal).
platform::TTimeout LocalRetryPause(int retries);

}  // namespace orvan
