#pragma once

#include "engine/automate/automate.h"

namespace orvan {

/// Automate 1. It settles authorization switches and key-card changes locally, with a line in the log. It bears the
/// name of its number, and does not belong to `TDispatcher`.
class TDispatcherAutomate : public TAutomate {
public:
    explicit TDispatcherAutomate(TDispatcher& dispatcher, int automateClass = FirstAutomateClass)
        : TAutomate(dispatcher, TAutomateNumber::Dispatcher, automateClass) {}

protected:
    void InitStates() override;
    void HandleBufferedMessage() override;
    void HandleDeviceMessage() override;

private:
    void LogPerformed(std::string_view action) const;
};

}  // namespace orvan
