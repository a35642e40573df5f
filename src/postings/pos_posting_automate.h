#pragma once

#include "postings/sales_posting_automate.h"
#include "sql/read.h"

namespace orvan {

/// Books one line of a receipt as a charge or a payment, and queues what follows the last line of a group.
///
/// As automate PosGuestPosting it first finds the guest's reservation. As PosPosting it books on a passer-by bill or,
/// for a debitor's profile, on a reservation that is created for the purpose.
class TPosPostingAutomate final : public TSalesPostingAutomate {
public:
    TPosPostingAutomate(TDispatcher& dispatcher, int number, int automateClass);

private:
    /// What the line is booked as, in the numbers of the PMS.
    struct TBooking {
        bool IsCharge = true;
        int Shift = 0;
        int Taa = 0;      ///< Of a charge.
        int Payment = 0;  ///< Of a payment.
        int CashRegister = 0;
    };

    void InitStates() override;
    void StartSale() override;
    void HandleDeviceMessage() override;
    void SendPosting(bool wrongGuest) override;
    void SendCharge(bool wrongGuest) override;
    bool HandleRefusal(TPostingResult result) override;
    void HandleResult() override;
    xstring DescribeFailure() const override;
    std::string_view GetMissingTan() const override;
    void QueueFollowUps() override;

    bool IsGuestPosting() const { return AutomateNumber == TAutomateNumber::PosGuestPosting; }
    /// The settings for a gratuity or an expense; null for any other line.
    const TGratuitySettings* GetGratuitySettings() const;
    bool IsCharge() const;
    SQLite::TRead<int> FindTaa() const;
    /// False when a mapping could not be read: the posting waits, for mapped to nothing it would be booked elsewhere.
    bool MapBooking();
    /// The till's own number of the payment.
    int GetPosPayment() const;
    /// The outlet or the user, whichever chooses the cash register.
    std::string_view GetRegisterKey() const;

    /// The posting belongs on a reservation that is created for its profile.
    bool IsPasserByPosting() const;
    bool EnquireReservationCreation();
    void HandleCreatedReservation();
    bool HandleUnanswered(std::string_view what) override;
    void OnNotCarriedOut() override;
    void OnAskAgain() override;
    void BookOnPasserByBill(std::string_view what);
    void MoveToReservation(int resNo);

    void SendPayment(bool wrongGuest);
    void BeginPosPosting(std::string_view function);
    void AddReservation();
    void AddAmountAndQuantity();
    void AddInvoice();
    /// The number under which the PMS knows the group; 0 for none.
    int GetReceipt() const;

    bool RetryOnOtherReservation();
    void BlockMissingPayment();
    void BlockMissingCashRegister();
    void WaitForPasserByBill();
    xstring DescribeLine() const;
    xstring DescribeCharge() const;

    void PassOnPackage(const TMessage& next);
    void ClosePackage();
    void Queue(int kind, int automate, const TXmlFlags& command, int resNo = 0);

    TBooking Booking;
    /// The last message whose reservation the PMS refused; each gets one more try.
    uint32_t RefusedRef = 0;
    bool PasserByBillReported = false;
};

}  // namespace orvan
