#pragma once

#include <string_view>
#include <vector>

#include "base/text/xstring.h"
#include "base/xml/xml_flags.h"

namespace orvan {

/// A guest's flags after the PMS has reported them anew.
struct TFlagsUpdate {
    TXmlFlags Flags;
    std::vector<xstring> ChangedCodes;  ///< In the order of the report, then the fields that it no longer has.
};

/// The reported fields replace the stored ones; a missing field counts as empty. Every field that has ever changed
/// keeps the value it had before its last change under "PREVIOUS_" + code, unless that value was empty.
TFlagsUpdate UpdateFlags(const TXmlFlags& stored, const TXmlFlags& reported);

/// Fills a template such as "$LN, $FN": "$RN" is the reservation number, and "$" with any other two characters is the
/// flag of that code. The result is trimmed.
xstring ExpandDisplayTemplate(std::string_view displayTemplate, const TXmlFlags& flags, int resNo);

}  // namespace orvan
