#pragma once

#include <string_view>
#include <vector>

namespace orvan::fuzz {

/// Each target defines it: hands any bytes to the code under test, and requires what must hold for all of them.
void Examine(std::string_view input);

/// Aborts with the promise on standard error unless it is kept.
void Require(bool kept, std::string_view promise);

using TPieces = std::vector<std::string_view>;

/// The bytes as a network might deliver them. The cuts follow from the bytes alone, so a finding can be repeated, and
/// a corpus file holds nothing but what a peer sends.
TPieces Cut(std::string_view bytes);

}  // namespace orvan::fuzz
