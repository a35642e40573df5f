#pragma once

#include <string>

namespace orvan {

/// The settings that are asked for too often to be read from the database each time.
struct TInterfaceOptions {
    bool MovesAllowed = false;                      ///< Config/MovesAllowed: a room move is told as one change.
    bool ReportChanges = false;                     ///< Config/ReportChanges: a data change names its fields.
    bool ExtensionBased = false;                    ///< Config/ExtensionBased.
    bool InhouseInquiry = false;                    ///< FunctionServer/InhouseInquiry: ask that server for the list.
    std::string AccessPoints;                       ///< Config/AccessPoints.
    std::string TemplateGuestName = "$AD $FN $LN";  ///< Config/TemplateGuestName.
};

}  // namespace orvan
