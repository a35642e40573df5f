#include "guests/reported_flags.h"

#include "base/xml/xml_flags.h"

namespace orvan {

void AddReportedFlag(TXmlFlags& flags, std::string_view code, const xstring& value) {
    const bool isList = code == "GF" || code == "RF";
    if (isList && !value.empty()) {
        for (const xstring& entry : value.SplitEscaped(',', '\\'))
            flags.Set(code, entry);
        return;
    }
    // Among the interface's flags, RM is the room.
    flags.Add(code == "RM" ? "NG" : code, value);
}

}  // namespace orvan
