#pragma once

#include <string>

#include "base/thread/xthread.h"

namespace orvan {

class THandlerList;
class TInstanceContext;

/// The one thread that gives every communication handler its turns, in rotation. It ends when the list is empty.
class TCommunicationHandlerCommunicate final : public XThread {
public:
    TCommunicationHandlerCommunicate(THandlerList& handlers, TInstanceContext& context);
    ~TCommunicationHandlerCommunicate() override { Terminate(platform::Infinite); }

    /// Has the thread look at the list again.
    void Wake() { WakeEvent.Set(); }

private:
    void Execute() override;
    void OnTerminate() override { Wake(); }
    void OnSignal(int signal, const std::string& text) override;

    THandlerList& Handlers;
    TInstanceContext& Context;
    platform::TEvent WakeEvent{platform::TEvent::TReset::Auto};
};

}  // namespace orvan
