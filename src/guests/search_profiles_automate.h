#pragma once

#include <map>
#include <vector>

#include "base/log/reported_once.h"
#include "guests/request_automate.h"

namespace orvan {

/// A guest profile of the PMS: its fields by name, in UTF-8.
using TProfile = std::map<xstring, xstring>;

/// Looks up guest profiles in the PMS by last name (command field LN) or profile number (KN). `StampRequest` says when
/// the caller asked. A derived class gets the outcome through one of two hooks, with the message still in hand.
/// Neither is called while the authorization feature is off or the PMS is too old.
class TSearchProfilesAutomate : public TRequestAutomate {
public:
    /// The code of a search that the PMS did not answer. All others are the PMS's fault codes, or 0.
    static constexpr int Unanswered = 1;

    explicit TSearchProfilesAutomate(TDispatcher& dispatcher);

    /// Writes into a request when it was made: TS, a raw xtime, and the monotonic clock with the process that read it.
    /// A caller waits 30 seconds at most, measured on the monotonic clock while the process lives, so that a step of
    /// the wall clock neither fails a waiting search nor sends a stale one.
    static void StampRequest(TXmlFlags& command);

protected:
    virtual void OnSearchFailed(int /*code*/, const xstring& /*text*/) {}
    /// In the order of the PMS; there may be none.
    virtual void OnProfilesFound(const std::vector<TProfile>&) {}

private:
    void Begin() final;
    void OnAnswer() final;
    void OnUnexpectedAnswer() final;
    void OnTimeout() final;

    bool IsStale() const;
    void GiveUp(const xstring& reason);

    TReportedOnce ReportedAmounts;
};

}  // namespace orvan
