#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "base/text/xstring.h"

namespace orvan {

/// A GUID in the byte order of RFC 4122.
using TUuid = std::array<uint8_t, 16>;

/// The text of the name's GUID in the program's own namespace; empty for an empty name. The same name always gives
/// the same text, under which settings are stored.
xstring CreateUuidFromString(std::string_view name);

/// A version 5 GUID, except that it is made from the first hexadecimal characters of the digest, not from its bytes.
TUuid CreateNameBasedUuid(const TUuid& nameSpace, std::string_view name);

/// Upper-case hexadecimal in groups of 8-4-4-4-12, without braces.
xstring UuidToText(const TUuid& uuid);

}  // namespace orvan
