#pragma once

#include <cstdint>
#include <string_view>

namespace orvan {

/// MurmurHash3, x86 32-bit variant. Its results are stored and sent as keys.
uint32_t MurmurHash3_x86_32(std::string_view bytes, uint32_t seed = 0);

}  // namespace orvan
