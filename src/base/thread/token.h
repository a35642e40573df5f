#pragma once

#include <atomic>
#include <cstdint>

namespace orvan {

/// Hands out the tokens 1, 2, ... 0xFFFFFFFE and then starts again. Thread-safe.
class TToken {
public:
    explicit TToken(uint32_t last = 0) : Counter(last) {}

    uint32_t Next() {
        uint32_t last = Counter;
        while (!Counter.compare_exchange_weak(last, After(last))) {
        }
        return After(last);
    }

private:
    static uint32_t After(uint32_t token) { return token >= UINT32_MAX - 1 ? 1 : token + 1; }

    std::atomic<uint32_t> Counter;
};

}  // namespace orvan
