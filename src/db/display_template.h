#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace orvan {

class TXmlFlags;

/// A guest's display name from a template such as "$AD $FN $LN". "$RN" stands for the reservation number, and any
/// other two-letter code for that field of the flags, or for nothing. The result is trimmed.
std::string ExpandDisplayTemplate(std::string_view displayTemplate, const TXmlFlags& flags, uint32_t resNo);

}  // namespace orvan
