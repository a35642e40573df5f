#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace orvan {

enum class TAfterSend { KeepOpen, Close };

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
};

}  // namespace orvan
