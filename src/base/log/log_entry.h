#pragma once

#include <cstdint>
#include <string>

#include "base/time/xtime.h"

namespace orvan {

enum class TLevel : int32_t {
    Error = 1,  ///< also raises the log's error hook
    Exception = 2,
    Setup = 3,  ///< faults of the configuration or of an activation
    Warning = 4,
    Notice = 5,
    Info = 6,
    Routine = 7,
};

/// One bit for each file that a line goes to.
using TLogMask = uint64_t;
inline constexpr TLogMask MainLog = 256;

struct TLogEntry {
    xtime Time;
    TLevel Level = TLevel::Routine;
    TLogMask Mask = MainLog;
    std::string Text;
};

}  // namespace orvan
