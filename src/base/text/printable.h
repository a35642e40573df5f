#pragma once

#include <string_view>

#include "base/text/xstring.h"

namespace orvan {

/// A peer's text as it may stand in a log line or an alert: a control character is written as "\n", "\r", "\t" or
/// "\x1b", so that a line feed in a room or a number neither splits the line nor forges the next one. Other bytes,
/// those of UTF-8 included, stay as they are.
xstring Printable(std::string_view text);

}  // namespace orvan
