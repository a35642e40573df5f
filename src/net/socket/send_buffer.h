#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "platform/clock.h"

namespace orvan {

enum class TAfterSend { KeepOpen, Close };

/// Where the count of a connection's idle time begins.
enum class TIdleCount {
    /// The limit, and again the end of each write: the time between a client's requests. While a write is queued, the
    /// time never runs out.
    SinceLastWrite,
    SinceLimit,  ///< the limit alone, queued writes or not: the time that a client has to log in
};

/// Two values of the writer's choosing, handed back with the outcome of the write.
struct TSendContext {
    uint32_t First = 0;
    uint32_t Second = 0;
};

/// Gives the next bytes of a long answer: an empty text at its end, nothing when it cannot go on.
using TByteSource = std::function<std::optional<std::string>()>;

/// One queued write: `Data`, followed by whatever `Source` gives.
struct TSendBuffer {
    std::string Data;
    TByteSource Source;
    TAfterSend After = TAfterSend::KeepOpen;
    TSendContext Context;
    /// It waits in the queue until then, and the writes behind it with it.
    platform::TClock::time_point NotBefore{};
};

}  // namespace orvan
