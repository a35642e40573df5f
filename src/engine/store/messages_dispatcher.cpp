#include "engine/store/messages_dispatcher.h"

#include <algorithm>

#include "engine/automate/automate.h"
#include "engine/context.h"
#include "engine/dispatch/dispatcher.h"

namespace orvan {

void TMessagesDispatcher::Execute() {
    while (platform::WaitAny({&GetTerminateEvent(), &Store.WorkEvent}) != 0) {
        // Tested under the lock, so that no pass starts behind someone who closed the gate and went through the lock.
        const scope_lock lock(Store);
        if (Store.IsDelivering())
            RunPass();
    }
}

void TMessagesDispatcher::RunPass() {
    PutBusyClientsFirst();
    for (TMessages::TEntry& entry : Store.Queue) {
        const TMessage& message = entry.Message;
        if (!message.Pending || message.Automate == TAutomateNumber::Parked)
            continue;
        if (!Deliver(entry) && message.AutomateClass == AnyAutomateClass)
            BusyClients.push_back(message.QueueClient);
    }
}

// Otherwise a long queue near the front would keep the automates to itself.
void TMessagesDispatcher::PutBusyClientsFirst() {
    std::ranges::stable_sort(Store.Queue, {}, [this](const TMessages::TEntry& entry) {
        return std::ranges::find(BusyClients, entry.Message.QueueClient);
    });
    BusyClients.clear();
}

bool TMessagesDispatcher::Deliver(TMessages::TEntry& entry) {
    TMessage& message = entry.Message;
    const auto automate = Store.Dispatcher.LoadAutomate(message.Automate, message.AutomateClass, message.MessageID);
    if (!automate || !automate->IsAvailable() || !automate->AssignMessage(message))
        return false;
    message.Pending = false;
    entry.Holder = automate;
    return true;
}

void TMessagesDispatcher::OnException(const std::string& text) {
    Store.Log(text, TLevel::Exception);
}

void TMessagesDispatcher::OnSignal(int signal, const std::string& text) {
    XThread::OnSignal(signal, text);
    Store.Instance.FatalError("exception: ksh " + text);
}

}  // namespace orvan
