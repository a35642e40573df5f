#include "base/hash/murmur.h"

#include <bit>

namespace orvan {
namespace {

constexpr size_t BlockSize = 4;

/// Mixes up to four bytes, read as a little-endian word. No bytes give 0.
uint32_t Scramble(std::string_view block) {
    uint32_t word = 0;
    for (size_t i = 0; i < block.size(); ++i)
        word |= uint32_t{static_cast<unsigned char>(block[i])} << (8 * i);
    return std::rotl(word * 0xCC9E2D51U, 15) * 0x1B873593U;
}

uint32_t Avalanche(uint32_t hash) {
    hash = (hash ^ (hash >> 16)) * 0x85EBCA6BU;
    hash = (hash ^ (hash >> 13)) * 0xC2B2AE35U;
    return hash ^ (hash >> 16);
}

}  // namespace

uint32_t MurmurHash3_x86_32(std::string_view bytes, uint32_t seed) {
    const auto length = static_cast<uint32_t>(bytes.size());
    uint32_t hash = seed;
    for (; bytes.size() >= BlockSize; bytes.remove_prefix(BlockSize))
        hash = std::rotl(hash ^ Scramble(bytes.substr(0, BlockSize)), 13) * 5 + 0xE6546B64U;
    return Avalanche(hash ^ Scramble(bytes) ^ length);
}

}  // namespace orvan
