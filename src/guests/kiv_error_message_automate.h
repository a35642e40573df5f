#pragma once

#include "engine/automate/automate_ex.h"

namespace orvan {

/// Stores an interface error, alerts the GUI and reports the error to the PMS, where the hotel's staff see it.
class TKivErrorMessageAutomate final : public TAutomateEx {
public:
    explicit TKivErrorMessageAutomate(TDispatcher& dispatcher);

private:
    void InitStates() override;
    void HandleBufferedMessage() override;

    /// False when the error could not be stored.
    bool RecordOnce();
};

}  // namespace orvan
