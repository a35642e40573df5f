#pragma once

#include <concepts>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/automate/automate_ex.h"
#include "model/reservation.h"
#include "sql/result.h"

namespace orvan {

class TSQLInhouseState;

/// One kind of request to the PMS.
struct TPmsQuestion {
    std::string_view Function;
    std::string_view State;   ///< In which the answer is awaited.
    std::string_view Answer;  ///< The top element of a proper answer; empty when any will do.
    platform::TTimeout Timeout = platform::Infinite;
};

/// A child of a request: `{"ResNo", 4711}`, or `TRequestField("Maid", maid).If(known)`. A name with a backslash, such
/// as "Parameters\\TAN", is that of a grandchild.
struct TRequestField {
    TRequestField(xstring name, xstring value) : Name(std::move(name)), Value(std::move(value)) {}
    /// A truth value is written as "1" or "0".
    TRequestField(xstring name, std::integral auto value) : TRequestField(std::move(name), xstring(+value)) {}

    TRequestField If(bool present) && {
        Present = present;
        return std::move(*this);
    }

    xstring Name;
    xstring Value;
    bool Present = true;
};

/// An automate that turns each message into a request to the PMS and acts on the answer. A derived class names its
/// message kinds and questions, and says in `Begin` what to ask. Its handlers always have a message in hand.
class TRequestAutomate : public TAutomateEx {
protected:
    /// The questions' states are numbered in this order.
    TRequestAutomate(TDispatcher& dispatcher, int number, std::initializer_list<int> kinds,
                     std::initializer_list<TPmsQuestion> questions);

    /// Calls `Ask`, or ends the transaction.
    virtual void Begin() = 0;
    /// The proper answer is in `DeviceMessage`. By default that finishes the message.
    virtual void OnAnswer() { SetIdle(); }
    /// A fault, or something else, is. By default the answer is rejected (`RejectAnswer`), and the request repeated.
    virtual void OnUnexpectedAnswer() { RejectAnswer(DescribeUnusable()); }

    void InitStates() override {}
    void HandleBufferedMessage() final;
    void HandleDeviceMessage() override;

    /// Sends the request and enters its state. False when the PMS cannot be reached; see `SendRequest`.
    bool Ask(const TPmsQuestion& question, const std::vector<TRequestField>& fields);
    /// The same, but finishes the message without a request unless the condition holds.
    void AskIf(bool condition, const TPmsQuestion& question, const std::vector<TRequestField>& fields);

    /// Runs `work` in one transaction, so that what it stores and the messages that it queues count together, and
    /// finishes the message. When `work` gives false or the transaction fails, the message starts again, and the
    /// first such failure of a message raises an alert.
    void Conclude(const std::function<bool()>& work);
    /// Finishes the message, and hands its work to another automate.
    void PassOn(int kind, int automate);
    /// Takes a numbered fault as the PMS's last word; any other answer is rejected, and the request repeated.
    void FinishOnFault() { GetFaultCode() != 0 ? SetIdle() : RejectAnswer(DescribeUnusable()); }
    /// For the log and the report: what in the reply cannot be taken.
    xstring DescribeUnusable() const;

    /// An answer with a number that does not read whole is a wrong one: it is reported, and `OnUnexpectedAnswer`
    /// decides. Read as far as it goes, the number would be another one.
    void RefuseNumber(std::string_view field, std::string_view text);
    /// The same for another kind of value, such as "amount" or "date".
    void RefuseValue(std::string_view kind, std::string_view field, std::string_view text);

    /// For a read of the in-house state that failed: it is reported, and the message is tried again later. A failed
    /// read is no answer that the guest, card or message is not there.
    void RetryAfterFailedRead(std::string_view what, const SQLite::TSQLStatus& failure);

    /// The children of the answer's top element that have this name.
    std::vector<TXmlNode*> GetReplyEntries(std::string_view name) const;

    // Of the message in hand.

    int Client() const { return BufferedMessage->Client; }
    int ResNo() const { return BufferedMessage->ResNo; }
    TReservation Reservation() const { return {.ResNo = ResNo(), .Client = Client()}; }
    TClientRoom Room() const { return {Client(), BufferedCommand.Get("RM")}; }
    /// A TUpdateAction.
    int UpdateAction() const { return BufferedCommand.GetInt("UA"); }

    TRequestField HotelField() const { return {"LornHotel", Client()}; }
    TRequestField ResNoField() const { return {"ResNo", static_cast<uint32_t>(ResNo())}; }

    /// Neither empty nor too long for the PMS.
    static bool IsSendableRoomName(std::string_view name);

    TSQLInhouseState& Inhouse;

private:
    std::string_view ExpectedAnswer;
    /// While `RefuseValue` runs: what it refused.
    xstring Refused;
};

}  // namespace orvan
