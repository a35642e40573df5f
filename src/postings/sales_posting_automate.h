#pragma once

#include <memory>

#include "postings/pos_settings.h"
#include "postings/posting_automate.h"

namespace orvan {

class TPosPosting;
class TSQLPOS;

/// A posting of something that was sold, which follows the settings and the tables of the posting engine.
class TSalesPostingAutomate : public TPostingAutomate {
protected:
    TSalesPostingAutomate(TDispatcher& dispatcher, const TPosPosting& engine, int number, int automateClass,
                          std::string_view name);

    /// `StartPosting`, with fresh `Settings`.
    virtual void StartSale() = 0;

    /// Has failures written to "failpost.log" as well.
    void OpenFailureLog();
    /// The automates that only help through a backlog go away sooner than the first.
    void ShortenIdleTimeOfHelpers();

    TTextSource GetTextSource() const;
    /// Whether the command names one of the guest's bills.
    bool HasInvoice() const;

    const std::shared_ptr<const TSQLPOS> Tables;
    /// As they were when the message last started.
    TPosSettings Settings;

private:
    void StartPosting() final;

    const TPosPosting& Engine;
};

}  // namespace orvan
