#pragma once

#include "base/text/xstring.h"

namespace orvan {

class TSQLConfig;

/// The POS posting levels of the feature set. Each posts more of a receipt than the one before.
struct TPosLevel {
    static constexpr int TransferTotals = 1;
    static constexpr int TransferItems = 2;
    static constexpr int AllPayments = 3;
};

/// How a gratuity or an expense is booked at POS posting level 3. Any other stored value acts like CashReduction.
enum class TGratuityMode : int {
    CashReduction = 0,   ///< As a payment.
    ChargeOnly = 1,      ///< As a charge without a cash register.
    TaaOnTransfers = 2,  ///< As a charge with a cash register for a guest; otherwise as a payment.
    TaaAlways = 3,       ///< As a charge with a cash register.
};

/// The settings that exist once for gratuities and once for expenses.
struct TGratuitySettings {
    int ProductGroup = 0;
    int TaxReference = 0;
    TGratuityMode AsTAAAlsoInPPL3 = TGratuityMode::CashReduction;
    bool ExcludeFromPackage = false;
};

/// The section "PosPosting". The fields have the names of their keys.
struct TPosSettings {
    xstring TemplateMainText;  ///< Of a simple posting, like the next.
    xstring TemplateAdditionalText;
    xstring TemplateTransferPackageText;
    xstring TemplateNonTransferPackageText;
    xstring TemplatePaymentsMainText;
    xstring TemplatePaymentsAdditionalText;
    xstring TemplateDebterText;
    xstring TemplateChargesMainText;
    xstring TemplateChargesAdditionalText;
    xstring TemplateArticleMainText;
    xstring TemplateArticleAdditionalText;

    bool ShiftsWithIntervals = false;       ///< The shift follows from the time, not from the receipt.
    bool CashRegistersFromOutlets = false;  ///< The cash register follows from the outlet, not from the user.
    bool AdjustAccountingAmount = false;
    bool LocalAmount = false;
    int PosCashPayment = 0;      ///< The payment from which gratuities and expenses are taken.
    int PaymentExchangeTAA = 0;  ///< The PMS article of a payment exchange.
    TGratuitySettings Gratuities;
    TGratuitySettings Expenses;

    /// Missing and unusable values get their defaults.
    static TPosSettings Read(const TSQLConfig& config);
};

}  // namespace orvan
