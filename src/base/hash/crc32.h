#pragma once

#include <cstdint>
#include <string_view>

namespace orvan {

/// The CRC-32 of IEEE 802.3 and zlib (polynomial 0xEDB88320).
class TCrc32 {
public:
    /// Starts from 0, or goes on from the result for the bytes before.
    explicit TCrc32(uint32_t crc = 0) : Crc(crc) {}

    /// Adds the bytes and returns the checksum of all so far.
    uint32_t Update(std::string_view bytes);

private:
    uint32_t Crc;
};

}  // namespace orvan
