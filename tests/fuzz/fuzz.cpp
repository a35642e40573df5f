/*
 * Passes each input from libFuzzer to the target's Examine and holds the helpers that targets
 * share. A broken promise ends in abort, which the fuzzer records as a crash together with its
 * input. Cut seeds its generator with a hash of the bytes.
 */
#include "fuzz/fuzz.h"

#include <cstdint>
#include <cstdlib>
#include <iostream>
#include <random>

namespace orvan::fuzz {

void Require(bool kept, std::string_view promise) {
    if (kept)
        return;
    std::cerr << "broken promise: " << promise << std::endl;
    std::abort();
}

TPieces Cut(std::string_view bytes) {
    constexpr size_t LongestPieces[] = {1, 3, 16, 700};
    std::minstd_rand random(std::hash<std::string_view>()(bytes));
    const size_t longest = LongestPieces[random() % std::size(LongestPieces)];
    TPieces pieces;
    // Each piece takes at least one byte, so the loop ends, and substr shortens the last one to
    // what is left. No input gives no pieces.
    for (; !bytes.empty(); bytes.remove_prefix(pieces.back().size()))
        pieces.push_back(bytes.substr(0, 1 + random() % longest));
    return pieces;
}

}  // namespace orvan::fuzz

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    orvan::fuzz::Examine({reinterpret_cast<const char*>(data), size});
    return 0;
}
