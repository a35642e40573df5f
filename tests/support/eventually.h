#pragma once

#include "platform/clock.h"

namespace orvan::test {

/// Long enough for a loaded machine under a sanitizer. Only a failing test waits this long.
inline constexpr platform::TTimeout Patience = 30s;

/// True as soon as the condition holds.
template <typename TCondition>
bool Eventually(TCondition condition) {
    const auto deadline = platform::TClock::now() + Patience;
    while (!condition()) {
        if (platform::TClock::now() > deadline)
            return false;
        platform::Sleep(2ms);
    }
    return true;
}

}  // namespace orvan::test
