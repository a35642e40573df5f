#pragma once

#include <string_view>

#include "base/text/xstring.h"

namespace orvan {

/// The text with "&#38;" for every "&" that begins neither a numeric reference nor one of the five that XML names.
xstring EscapeBareAmpersands(std::string_view text);

/// The text with references for every "&", "<" and ">". Quotes stay, so it is not fit for an attribute.
xstring EscapeMarkup(xstring text);

}  // namespace orvan
