#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "model/automate_id.h"
#include "platform/clock.h"

namespace orvan {

class TAutomateInbox;
class XSOAP;

/// Why a request that has left got no answer that can be used (TRequestOutcome says what follows).
enum class TRequestFailure {
    Unreadable,     ///< An answer came whole, but with a status other than 200, or it does not parse, or it says what
                    ///< cannot be taken.
    Lost,           ///< The connection ended before the answer was whole, or the answer's deadline has passed.
    NotCarriedOut,  ///< The PMS answered that it did not carry the request out (503).
};

/// The way back to the automate that sent one request to the PMS.
///
/// A ticket lapses when its automate takes the reply, sends another request, goes idle or ends. Whatever comes through
/// a lapsed ticket is dropped, so a late reply never answers a later question. It may outlive its automate, and any
/// thread may use it under any lock.
class TRequestTicket {
public:
    TAutomateId GetAutomateId() const { return Id; }
    bool IsCurrent() const;
    /// The request may reach the PMS from now on. Said before the last look at `IsCurrent`.
    void NoteLeaving() const;

    /// Queues the reply, valid or not, for the automate's thread.
    void AssignResponse(const XSOAP& reply) const;

    /// Says that no reply will come because the request never left, or the link was stopped
    /// (TRequestOutcome::NeverSent). The automate is triggered after `pause`, and as a rule starts its message again.
    void Trigger(platform::TTimeout pause = 0ms) const;

    /// Says that the request left but no usable answer will come; `what` says why, for the log and the report. The
    /// automate asks the same again after the pause of the rule (TAutomateEx).
    void Fail(TRequestFailure failure, std::string what) const;

private:
    friend class TAutomate;

    TRequestTicket(std::shared_ptr<TAutomateInbox> inbox, TAutomateId id, uint64_t request)
        : Inbox(std::move(inbox)), Id(id), Request(request) {}

    std::shared_ptr<TAutomateInbox> Inbox;
    TAutomateId Id;
    uint64_t Request;
};

}  // namespace orvan
