#pragma once

#include <random>
#include <string>

namespace orvan::test {

/// Bytes that do not compress, the same on every call.
inline std::string Noise(size_t size) {
    std::mt19937 random;
    std::string bytes(size, '\0');
    for (char& byte : bytes)
        byte = static_cast<char>(random());
    return bytes;
}

}  // namespace orvan::test
