#pragma once

#include <stdexcept>
#include <string>

#include "base/text/printable.h"

namespace orvan {

/// The values of the header "Success" that are Orvan's own. Tills know them by number, and some serve two purposes.
enum class TFunctionError : int {
    EmptyFirstLine = 1000,
    UnknownVerb = 1001,
    NoFunction = 1002,
    NoBody = 1003,
    UnknownFunction = 1004,
    BadTransaction = 1005,
    BadOrigin = 1006,
    UnknownHotel = 1007,
    BadXml = 1009,
    BadCreation = 1010,
    BadOutlet = 1011,
    BadUser = 1012,
    NoItem = 1013,
    BadItemType = 1014,
    BadProductGroup = 1015,
    BadTaxClassification = 1016,
    TransferNotInHouse = 1017,
    NoPayment = 1018,
    Unbalanced = 1019,
    OnlyPayments = 1020,
    NoResNo = 1021,
    NotInHouse = 1022,
    NoRoom = 1023,
    NoProfileCriterion = 1023,
    NoKey = 1024,
    UnknownField = 1024,
    BlankInKey = 1025,
    NoReservations = 1025,
    KeyNotHexadecimal = 1026,
    VoucherNotAllowed = 1027,
    NoSearchText = 1028,
    SearchFailed = 1029,
    PmsTooOld = 1030,
    Unauthorized = 1031,
    NoProfiles = 1032,
};

/// Thrown to answer a till's request with an error. It is no fault of the program, and nothing has been stored.
struct TRefusal : std::runtime_error {
    TRefusal(TFunctionError code, const std::string& text, int resNo = 0)
        : std::runtime_error(Printable(text)), Code(code), ResNo(resNo) {}

    TFunctionError Code;
    int ResNo;  ///< The reservation at fault, or 0.
};

}  // namespace orvan
