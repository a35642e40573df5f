#pragma once

#include <string>
#include <vector>

#include "base/thread/xthread.h"
#include "engine/store/messages.h"

namespace orvan {

/// The delivery thread: whenever the store signals work and is delivering, it offers the head of every queue to its
/// automate. A pass holds the store lock and waits for no automate's lock or work. But it may build an automate, under
/// the store lock and the automate map's lock, which reads the database and waits up to 500 ms for the new thread to
/// run. It is neither `TDispatcher`, which it asks for the automates, nor automate 1.
class TMessagesDispatcher final : public XThread {
public:
    explicit TMessagesDispatcher(TMessages& store) : XThread("TMessagesDispatcher"), Store(store) {}
    ~TMessagesDispatcher() override { Terminate(platform::Infinite); }

private:
    void Execute() override;
    void OnException(const std::string& text) override;
    void OnSignal(int signal, const std::string& text) override;

    void RunPass();
    void PutBusyClientsFirst();
    bool Deliver(TMessages::TEntry& entry);

    TMessages& Store;
    std::vector<int> BusyClients;  // the queue clients whose balanced message found no automate in the last pass
};

}  // namespace orvan
