#pragma once

#include <cstddef>
#include <string_view>

namespace orvan {

/// The length of the front of `text` in which no element lies deeper than `maxDepth`; all of it when none does.
/// The parser recurses, so this runs first. Up to a syntax error, it sees exactly the tags that the parser sees.
size_t LengthWithinXmlDepth(std::string_view text, int maxDepth);

}  // namespace orvan
