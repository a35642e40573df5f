#pragma once

#include <string_view>

#include "base/text/xstring.h"

namespace orvan {

class TXmlFlags;

/// Adds a guest's field, as the PMS has reported it, to the flags in the form in which the interface keeps it.
void AddReportedFlag(TXmlFlags& flags, std::string_view code, const xstring& value);

}  // namespace orvan
