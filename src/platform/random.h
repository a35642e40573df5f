#pragma once

#include <cstdint>

namespace orvan::platform {

/// A number below `bound`, which must not be 0. All are equally likely, and none can be guessed from the others.
/// Throws std::system_error when the system has no source for it.
uint32_t SecureRandom(uint32_t bound);

}  // namespace orvan::platform
