#include "engine/device/communication_thread.h"

#include <algorithm>
#include <vector>

#include "engine/context.h"
#include "engine/device/communication_handler.h"
#include "engine/device/handler_list.h"

namespace orvan {

namespace {

platform::TTimeout Sooner(platform::TTimeout left, platform::TTimeout right) {
    if (left < 0ms || right < 0ms)
        return std::max(left, right);
    return std::min(left, right);
}

}  // namespace

TCommunicationHandlerCommunicate::TCommunicationHandlerCommunicate(THandlerList& handlers, TInstanceContext& context)
    : XThread("TCommunicationHandler"), Handlers(handlers), Context(context) {}

void TCommunicationHandlerCommunicate::Execute() {
    while (!IsTerminateRequested()) {
        // The copies keep a dropped handler, and its event, alive until the round is over.
        const auto handlers = Handlers.TakeHandlersToServe();
        if (handlers.empty())
            return;

        platform::TTimeout pause = platform::Infinite;
        std::vector<platform::TEvent*> events{&WakeEvent};
        for (const auto& handler : handlers) {
            pause = Sooner(pause, handler->Communicate());
            events.push_back(&handler->GetWorkEvent());
        }
        platform::WaitAny(events, pause);
    }
}

void TCommunicationHandlerCommunicate::OnSignal(int signal, const std::string& text) {
    XThread::OnSignal(signal, text);
    Context.FatalError("exception: comhandler " + text);
}

}  // namespace orvan
