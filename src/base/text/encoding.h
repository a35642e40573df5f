#pragma once

#include <string_view>

#include "base/text/xstring.h"

// The conversions themselves are members of xstring: ConvertEncoding, Recode and the entity decoders.

namespace orvan {

inline constexpr std::string_view Utf8 = "UTF-8";

/// Whether texts can be converted from `source` to `target`.
bool CanConvertEncoding(std::string_view target, std::string_view source);

/// Whether the bytes are well-formed UTF-8.
bool IsUtf8(std::string_view text);

/// Base64 of RFC 4648, padded and without line breaks.
xstring Base64Encode(std::string_view bytes);

}  // namespace orvan
