/*
 * Stops the process once at a named point, whose name an atomic pointer holds until then.
 */
#include "platform/hold.h"

#include <atomic>
#include <csignal>
#include <cstring>

namespace orvan::platform {
namespace {

std::atomic<const char*> HeldAt{nullptr};

}  // namespace

void PassHoldPoint(const char* name) {
    const char* held = HeldAt.load(std::memory_order_relaxed);
    // Of several threads that arrive together, the exchange lets just one raise the signal.
    if (held && std::strcmp(held, name) == 0 && HeldAt.compare_exchange_strong(held, nullptr))
        std::raise(SIGSTOP);
}

void SetHoldPoint(const char* name) {
    HeldAt = name;
}

}  // namespace orvan::platform
