#pragma once

#include <gmock/gmock.h>

#include <functional>
#include <memory>

#include "base/xml/xsoap.h"
#include "engine/automate/automate_ex.h"
#include "support/test_instance.h"

namespace orvan::test {

/// An automate that writes what happens to it into a journal, and that a test steers from outside. Unless told
/// otherwise it keeps each message in the state "sent" for ever, as if the PMS were silent.
class TScriptedAutomate : public TAutomateEx {
public:
    using TStep = std::function<void(TScriptedAutomate&)>;

    TScriptedAutomate(TDispatcher& dispatcher, TAutomateId id, int kind, TJournal& journal, TStep onMessage = {})
        : TAutomateEx(dispatcher, id.Number, id.Class), Kind(kind), Journal(journal), OnMessage(std::move(onMessage)) {}

    /// Runs the step on the automate's thread, after all that was handed to it before, and waits for it.
    void Do(const TStep& step) {
        const auto done = std::make_shared<platform::TEvent>();
        Post([step, done](TScriptedAutomate& self) {
            step(self);
            done->Set();
        });
        ASSERT_TRUE(done->Wait(Patience));
    }

    /// The same without waiting.
    void Post(TStep step) { std::invoke(Bind(&TScriptedAutomate::Run), std::move(step)); }

    void Finish() {
        Do([](TScriptedAutomate& self) { self.SetIdle(); });
    }

    /// The ticket of the request that the last message began with.
    TRequestTicket Ticket() {
        std::optional<TRequestTicket> ticket;
        Do([&](TScriptedAutomate& self) { ticket = self.LastTicket; });
        return ticket.value();
    }

    using TAutomate::BufferedCommand, TAutomate::BufferedMessage, TAutomate::IdleTimeout;
    using TAutomate::ChangeState, TAutomate::Delay, TAutomate::SetIdle, TAutomate::SetTimeout;
    using TAutomate::EnterBusy, TAutomate::RaiseInterfaceError, TAutomate::UpdateTimeout;
    using TAutomateEx::AddField, TAutomateEx::BeginRequest, TAutomateEx::SendRequest, TAutomateEx::StoreCommand;

    /// Set it on the automate's thread.
    TStep OnPackets;

private:
    void Run(TStep step) { step(*this); }

    void InitStates() override {
        Accept({Kind});
        AddState("sent");
    }

    void HandleBufferedMessage() override {
        const xstring line = Concat("message ", BufferedMessage->Ref, ' ', BufferedCommand.Str());
        if (OnMessage) {
            Journal.Add(line);
            return OnMessage(*this);
        }
        LastTicket = IssueTicket();
        ChangeState("sent", platform::Infinite);
        Journal.Add(line);
    }

    void HandleDeviceMessage() override {
        Journal.Add(Concat("reply ", DeviceMessage.Str()));
        TAutomate::HandleDeviceMessage();
    }

    void HandlePackets() override {
        for (const TPacketData& packet : std::exchange(Packets, {}))
            Journal.Add(Concat("packet ", packet.Name));
        if (OnPackets)
            OnPackets(*this);
    }

    void OnTimeout() override {
        Journal.Add("timeout");
        TAutomate::OnTimeout();
    }

    void Process() override { Journal.Add("process"); }

    const int Kind;
    TJournal& Journal;
    const TStep OnMessage;
    std::optional<TRequestTicket> LastTicket;
};

/// An instance whose automates are scripted.
class TEngineTest : public testing::Test {
protected:
    static constexpr int Number = TAutomateNumber::GetCheckInStatus;
    static constexpr int Kind = TMessageKind::RetrieveCheckInStatus;

    static void FinishAtOnce(TScriptedAutomate& automate) { automate.SetIdle(); }

    void Script(int number, int kind, TScriptedAutomate::TStep onMessage = {}) {
        Dispatcher.RegisterFactory(number, [=, this](TDispatcher& dispatcher, int automateClass) {
            return std::make_unique<TScriptedAutomate>(dispatcher, TAutomateId{number, automateClass}, kind, Journal,
                                                       onMessage);
        });
    }

    void Activate() {
        Dispatcher.Initialize();
        Store.OpenGate();
    }

    uint32_t Append(std::string command = {}, int queueClient = 0) {
        return Store.Append(
            {.Kind = Kind, .Automate = Number, .Client = 1, .QueueClient = queueClient, .Command = std::move(command)});
    }

    std::shared_ptr<TScriptedAutomate> Automate(TAutomateId id = {Number, FirstAutomateClass}) {
        return std::static_pointer_cast<TScriptedAutomate>(Dispatcher.GetAutomate(id));
    }

    /// Returns once a whole delivery pass has run since the call, so that a test can say what it did not do.
    void AwaitPass() {
        Script(TAutomateNumber::Wakeup, TMessageKind::WakeupAdd, FinishAtOnce);
        Store.Append({.Kind = TMessageKind::WakeupAdd, .Automate = TAutomateNumber::Wakeup, .Command = "<Pass/>"});
        ASSERT_TRUE(Eventually([&] {
            const auto exists = Store.ExistsMessage(TMessageKind::WakeupAdd);
            return exists && !*exists;
        }));
    }

    bool AwaitEmptyStore() {
        return Eventually([&] { return Store.GetMessageOrders(0) == 0; });
    }

    TJournal Journal;  // first, so that it outlives the automates
    TTestInstance Instance;
    TDispatcher& Dispatcher = Instance.Dispatcher;
    TMessages& Store = Dispatcher.GetMessageStore();
    TTestDatabase& Database = Instance.Database;
    TMemoryLog& Log = Instance.Log;
};

}  // namespace orvan::test
