#pragma once

#include <string_view>

namespace orvan::platform {

/// Writes the text and a line end to standard output at once. Lines of different threads do not mix.
void PrintLine(std::string_view text);

/// The same for standard error.
void PrintErrorLine(std::string_view text);

}  // namespace orvan::platform
