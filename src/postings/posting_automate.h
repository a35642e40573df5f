#pragma once

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <optional>
#include <set>
#include <string_view>

#include "engine/automate/automate_ex.h"
#include "engine/dispatch/blocked_postings.h"
#include "postings/pms_functions.h"
#include "postings/posting_texts.h"

namespace orvan {

/// The dialogue by which a posting reaches the PMS: a transaction number, the reservation, the request, the result.
///
/// A posting goes out only under a number that is stored with its message, and the message leaves the store only in
/// the transaction that records how it ended. So after a lost reply, a failed write or a kill, the PMS sees the same
/// number again.
///
/// A derived class looks up what the posting is booked on in `StartPosting`, and keeps that for the request and for the
/// reply: a mapping that changes meanwhile counts from the next start.
class TPostingAutomate : public TAutomateEx {
protected:
    /// How a message ends.
    struct TOutcome {
        bool Completed = false;             ///< The posting is booked, or had nothing to book.
        std::optional<uint32_t> ChargeRef;  ///< The PMS's reference of a charge that belongs into "PostedItems".
        xstring FailureLine;                ///< For the failure log.
        xstring InterfaceError;
    };

    /// `name` is what the texts call such a posting in the middle of a sentence.
    TPostingAutomate(TDispatcher& dispatcher, int number, int automateClass, std::string_view name);

    void HandleBufferedMessage() final;
    void HandleDeviceMessage() override;

    // What a kind of posting fills in.

    /// Runs at every start of a message, once its command is known to be readable.
    virtual void StartPosting() = 0;
    /// Builds the request and ends with `FinishRequest`. `wrongGuest`: the charged guest may not be the one meant.
    virtual void SendCharge(bool wrongGuest) = 0;
    virtual void SendPosting(bool wrongGuest) { SendCharge(wrongGuest); }
    /// Deals with a result that is not final. False for all others.
    virtual bool HandleRefusal(TPostingResult result) = 0;
    /// The reply to the posting carries no fault code.
    virtual void HandleResult();
    /// The PMS knows no guest in the room or at the extension. By default that is a final failure.
    virtual void HandleNoReservation(bool wrongGuest);
    /// What a failure text says before "with errorcode".
    virtual xstring DescribeFailure() const;
    /// The key of the next transaction number that the command lacks; empty when it has all.
    virtual std::string_view GetMissingTan() const;
    /// Runs inside the transaction that ends a completed posting.
    virtual void QueueFollowUps() {}

    // For `InitStates`, which registers the states after the enquiries; their order gives them the ids that listings
    // show.

    /// No posting enters it; it is there for the ids of the states after it.
    void AddOccupationDataState();
    void AddPostingState();

    // Enquiries. Those that return a value tell whether they had something to ask.

    bool EnquireTANIfMissing();
    /// Has the message's reservation confirmed or, without one, the guest looked up. The posting follows.
    void EnquireReservation();
    /// By the command's extension, else by its room.
    void EnquireOccupation();

    // The posting request.

    /// With the fields that name the hotel and this station.
    void BeginPosting(std::string_view function, int hotel);
    /// For the numbers that are kept as int, but written without a sign.
    void AddUnsigned(std::string_view name, int number) { AddField(name, static_cast<uint32_t>(number)); }
    void AddUnsignedIfGiven(std::string_view name, int number);
    /// The field "Quantity", as "PostedItems" will record it.
    void AddQuantity(int quantity);
    /// Adds the texts and the summary of the command, and sends the request.
    void FinishRequest(TPostingTexts texts, bool wrongGuest);

    // Targets that the PMS lacks.

    /// True when the message now waits for the target's release.
    bool WaitIfBlocked(TTargetKind kind, int target);
    /// Blocks the target and target 0 in all these kinds, and waits. The error is raised unless the target was blocked
    /// in the first kind already.
    void BlockTarget(std::initializer_list<TTargetKind> kinds, int target, std::string_view error);
    /// `posting` describes this one, behind its indefinite article.
    void BlockMissingTaa(int taa, std::string_view posting);
    /// The end of the text that reports a blocked target.
    xstring Urgently(std::string_view request) const;
    /// An interface error about a posting that stays.
    void ReportProblem(std::string_view text);

    // How a step ends.

    void RetryLater();
    /// For a table that the posting needs and that could not be read (`error` says why): the posting waits and is
    /// tried again, after a pause that grows to a minute. Its first such failure is an interface error, and those
    /// that follow are only counted in the log.
    void WaitForRead(std::string_view what, std::string_view error);
    /// Starts the message again once `write` has succeeded. Until then nothing else is done.
    void RestartAfter(std::function<bool()> write);
    /// Ends a posting that has nothing to book.
    void Discard(std::string_view reason);
    void Conclude(TOutcome outcome);
    /// Ends a posting whose command holds a number that cannot be read as a whole: read as it stands, it would be
    /// booked as another. The text goes to "failpost.log" and becomes an interface error.
    void Refuse(const xstring& text);

    int GetOutlet() const;

    const xstring PostingName;
    /// Failures go to these log files and to the main log.
    TLogMask FailLogMask = MainLog;
    /// The reservation that the posting is booked on; 0 while none is known.
    int ChargedResNo = 0;

private:
    bool EnquireExtensionOccupation();
    void EnquireRoomOccupation();
    void AddText(std::string_view name, const xstring& text);
    void AddInfoBlock();
    xstring DescribeIntendedGuest() const;

    void HandleTan();
    void HandleValidation();
    void HandleOccupation();
    void HandlePostingReply();
    /// 0 when the reply names none; nothing when it names one that cannot be read. Of several, the last with
    /// `shortestStay`, else the first, unless one is the message's own.
    std::optional<int> FindReservation(bool shortestStay) const;

    void PostingSucceeded(uint32_t reference);
    void RecordPostedItem(uint32_t reference);
    void AnnounceBalance();
    void Fail(xstring text);
    void FailOnUnexpectedReply();
    void ConcludeUncertain();
    void ReportMissingTan();
    xstring DescribeReply() const;
    xstring GetTitle() const;
    void LogFailure(std::string_view text) const;

    void Persist(std::function<bool()> step);
    bool TryWrite(const std::function<bool()>& write) const;

    /// What has to be stored before the message in hand may go on.
    std::function<bool()> UnfinishedStep;
    /// The answers without a transaction number that have been reported for this message.
    uint32_t TanRefusedRef = 0;
    std::set<xstring> TanRefusals;
    /// The message that has waited for a table to read, and how often in a row.
    uint32_t UnreadRef = 0;
    int UnreadCount = 0;
    /// Sends a line to "failpost.log".
    const TLogMask RefusalLogMask;
};

/// A command in one line, "OL=3;WP=12,50", without its transaction numbers.
xstring DescribeCommand(const TXmlFlags& command);

}  // namespace orvan
