#include "base/hash/crc32.h"

#include <zlib.h>

namespace orvan {

uint32_t TCrc32::Update(std::string_view bytes) {
    // Given the null pointer of an empty view, zlib would start over.
    if (!bytes.empty())
        Crc = static_cast<uint32_t>(crc32_z(Crc, reinterpret_cast<const Bytef*>(bytes.data()), bytes.size()));
    return Crc;
}

}  // namespace orvan
