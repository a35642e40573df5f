#pragma once

#include <cstdint>
#include <string_view>

namespace orvan {

/// The SOAP functions of the PMS that the postings call. An answer's top element has the function's name, unless one
/// of its own is given here; a refusal is a SOAP fault.
namespace pms {

inline constexpr std::string_view GetNewTAN = "GetNewTAN";    ///< Answers "TAN".
inline constexpr std::string_view ValidResNo = "ValidResNo";  ///< Answers "State": 1 when it may be charged.

// Both answer one "ResNo" for each reservation, and "Fail".
inline constexpr std::string_view ExtensionOccupation = "ExtensionOccupation";
inline constexpr std::string_view RoomOccupation = "RoomOccupation";

inline constexpr std::string_view CreateReservation = "kiv_PostingReservation_Create";  ///< Answers "ResNo".

// Both results hold "Ref", the PMS's reference of the booking.
inline constexpr std::string_view PostCharge = "PostCharge";
inline constexpr std::string_view PostChargeResult = "PostChargeResult";
inline constexpr std::string_view PostPayment = "PostPayment";
inline constexpr std::string_view PostPaymentResult = "PostPaymentResult";

// Of these only the arrival of an answer counts.
inline constexpr std::string_view CheckOutReservation = "kiv_PostingReservation_CO";
inline constexpr std::string_view AdjustAccountingAmount = "AdjustAccountingAmount";
inline constexpr std::string_view SummarizeToPackage = "SummarizeToPackage";

}  // namespace pms

/// The "faultcode" of a refused posting. Every code that is not named here is a final failure.
enum class TPostingResult : uint32_t {
    Success = 0,
    ReservationRefused = 2000,
    TaaMissing = 2003,
    PaymentMissing = 2004,
    TaaNeedsPrice = 2005,
    NoPasserByBill = 2006,
    CashRegisterMissing = 2008,
};

}  // namespace orvan
