#pragma once

#include <cstdint>
#include <vector>

#include "base/text/xstring.h"
#include "base/time/xtime.h"
#include "model/amount.h"

namespace orvan {

// In all these records the number 0, the empty text and the invalid time mean "not given". Numbers are written
// unsigned, so one above 2^31 is held as a negative int: test for "not 0", never for "above 0".

/// The header of a receipt.
struct TPosInvoice {
    int Outlet = 0;  ///< Also chooses the client when Hotel is 0.
    int TlNumber = 0;
    int User = 0;
    int Shift = 0;
    int Check = 0;
    int Transaction = 0;    ///< The number of the till's request.
    int TransferResNo = 0;  ///< Only in a copy that stands for one guest transfer.
    int Hotel = 0;
    xstring Table;  ///< The table number, "TB"; not the "TH" element of the file, which is also called a table.
    xstring ArText;
    xstring Invoice;
    xstring OutletDescription;
    xstring UserDescription;
    xstring TransferRoom;  ///< Only in a copy that stands for one guest transfer.
    xstring PostingText;   ///< For the items that have no text of their own.
    TAmount Total;         ///< The sum of the items; in a copy for a guest transfer, the amount of that transfer.
    TAmount Gratuity;      ///< For the whole receipt, besides the gratuity items.
    TAmount Expenses;      ///< Likewise.
    xtime Creation;
    xtime CtTime;  ///< Finds the shift in place of Creation.
};

/// A line of what was sold.
struct TPosRevenueItem {
    int ProductGroup = 0;
    int TaxClassification = 0;
    int MgNumber = 0;
    int User = 0;
    int Outlet = 0;
    int Article = 0;
    int Shift = 0;
    int Taa = 0;       ///< The PMS article, for a line without a product group; "TA" in a posting's command.
    int Quantity = 0;  ///< Never negative: the sign belongs to SingleAmount.
    xstring Text;
    xstring AdditionalInfo;
    TAmount TotalAmount;  ///< The line's "TA" in a postings file. In a posting's command "TA" is the TAA.
    TAmount SingleAmount;

    /// Takes the quantity and the price of one unit as a till gives them: the sign of a negative quantity moves to the
    /// price, and a fraction is rounded to a whole number. False, and nothing taken, for a quantity that no int holds.
    [[nodiscard]] bool SetUnits(TAmount quantity, const TAmount& singleAmount);

    /// Quantity and SingleAmount stay, so a voided line is booked as one piece at its total.
    void Negate() { TotalAmount = -TotalAmount; }
};

/// A tip or an expense.
struct TPosGratuityItem {
    bool IsGratuity = false;  ///< False for an expense.
    int User = 0;
    int Outlet = 0;
    xstring Text;
    TAmount Amount;

    void Negate() { Amount = -Amount; }
};

/// A line of how the receipt was paid.
struct TPosPaymentItem {
    int Payment = 0;
    int SubPayment = 0;
    int User = 0;
    int Outlet = 0;
    int ResNo = 0;
    int Profile = 0;  ///< The debitor account.
    int VoucherLeistRef = 0;
    xstring Room;    ///< As the PMS names it.
    TAmount Amount;  ///< Positive for money that was received.

    /// The amount goes onto a guest's bill.
    bool IsGuestTransfer() const { return ResNo != 0 || !Room.empty(); }

    void Negate() { Amount = -Amount; }
};

/// One receipt, with its lines in the order in which the till gave them.
struct TPosReceipt {
    TPosInvoice Invoice;
    std::vector<TPosRevenueItem> Revenues;
    std::vector<TPosGratuityItem> Gratuities;
    std::vector<TPosPaymentItem> Payments;

    /// Makes it the receipt that takes this one back.
    void Negate();
};

/// An article of the interface's own table, to be charged to a guest.
struct TPosArticleItem {
    int Client = 0;
    xstring Room;  ///< The guest's extension when posting by extension.
    uint32_t Article = 0;
    uint32_t Outlet = 0;
    int ResNo = 0;  ///< With 0 the guest is found by Room.
    int32_t Quantity = 0;
};

}  // namespace orvan
