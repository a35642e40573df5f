#pragma once

#include <string_view>

#include "base/time/xtime.h"
#include "base/xml/xml_flags.h"
#include "model/amount.h"

namespace orvan {

/// The keys of a posting's Command, a flat TXmlFlags document. Numbers are unsigned, amounts have a decimal comma,
/// times are raw xtime values and flags are "1". Commands are stored, so no key may change.
namespace key {

// The group of postings that share one transfer number.
inline constexpr std::string_view TransferNumber = "PR";
inline constexpr std::string_view Sequence = "SQ";  ///< From 1 within the group.
inline constexpr std::string_view Profile = "PF";
inline constexpr std::string_view ResNo = "RN";
inline constexpr std::string_view Room = "RM";
inline constexpr std::string_view Extension = "EX";

// The receipt. A line may replace the outlet, the user, the shift and the text.
inline constexpr std::string_view Outlet = "OL";
inline constexpr std::string_view TlNumber = "TL";
inline constexpr std::string_view User = "UN";
inline constexpr std::string_view Shift = "SF";
inline constexpr std::string_view Check = "CK";
inline constexpr std::string_view Transaction = "TR";
inline constexpr std::string_view Table = "TB";  ///< The table number of the receipt.
inline constexpr std::string_view ArText = "AR";
inline constexpr std::string_view Invoice = "IN";
inline constexpr std::string_view OutletDescription = "OD";
inline constexpr std::string_view UserDescription = "UD";
inline constexpr std::string_view Text = "PT";
inline constexpr std::string_view Creation = "TS";
inline constexpr std::string_view CtTime = "CT";

// The line.
inline constexpr std::string_view Amount = "WP";  ///< What is to be booked; a payment has it negated.
inline constexpr std::string_view Taa = "TA";     ///< The PMS article, TAA. In a postings file "TA" is a line's amount.
inline constexpr std::string_view ProductGroup = "PG";
inline constexpr std::string_view TaxClassification = "TX";
inline constexpr std::string_view MgNumber = "MG";
inline constexpr std::string_view Article = "AN";
inline constexpr std::string_view AdditionalInfo = "AI";
inline constexpr std::string_view SingleAmount = "AM";
inline constexpr std::string_view Quantity = "QU";  ///< Signed in an article posting.
inline constexpr std::string_view Gratuity = "GT";
inline constexpr std::string_view Expense = "XP";
inline constexpr std::string_view PaymentExchange = "PX";
inline constexpr std::string_view Payment = "PM";
inline constexpr std::string_view SubPayment = "SP";
inline constexpr std::string_view Voucher = "VR";

// Added by the automates while they work.
inline constexpr std::string_view Tan = "TN";       ///< The PMS's transaction number of this posting.
inline constexpr std::string_view GroupTan = "GR";  ///< The one that the whole group shares.
/// A reservation for the posting's debitor may have been asked for: set before the request leaves.
inline constexpr std::string_view CreationSent = "CQ";
inline constexpr std::string_view Total = "TOTAL";

// Only in postings that were stored from outside.
inline constexpr std::string_view PmsInvoice = "PI";  ///< Which of the guest's bills, 0 to 5.
inline constexpr std::string_view Date = "DT";
inline constexpr std::string_view Time = "TM";
inline constexpr std::string_view CallId = "ID";
inline constexpr std::string_view DialledNumber = "DN";
inline constexpr std::string_view Duration = "DR";
inline constexpr std::string_view Line = "LN";

/// The one key of an interface error message.
inline constexpr std::string_view ErrorText = "EM";

}  // namespace key

/// Zero when the key is missing.
inline TAmount GetAmount(const TXmlFlags& command, std::string_view name) {
    return TAmount(command.Get(name));
}

/// Invalid when the key is missing, 0 or no number.
inline xtime GetTime(const TXmlFlags& command, std::string_view name) {
    return xtime(command.GetInt64(name));
}

// Each of these puts the key at the end, in place of an earlier one of that name.

inline void SetAmount(TXmlFlags& command, std::string_view name, const TAmount& amount) {
    command.Replace(name, amount.Format(true));
}

inline void SetFlag(TXmlFlags& command, std::string_view name) {
    command.Replace(name, "1");
}

inline void SetIfGiven(TXmlFlags& command, std::string_view name, int number) {
    if (number != 0)
        command.Replace(name, xstring(static_cast<uint32_t>(number)));
}

inline void SetIfGiven(TXmlFlags& command, std::string_view name, const xstring& text) {
    if (!text.empty())
        command.Replace(name, text);
}

inline void SetIfGiven(TXmlFlags& command, std::string_view name, const xtime& time) {
    if (time.IsValid())
        command.Replace(name, xstring(time.Raw()));
}

}  // namespace orvan
