#include <gmock/gmock.h>

#include <functional>
#include <mutex>
#include <vector>

#include "engine/device/device_bench.h"
#include "orvan/functions/caller.h"
#include "orvan/functions/http_templates.h"
#include "orvan/functions/project_communication_handler.h"
#include "orvan/functions/responder.h"

namespace orvan::test {
namespace {

constexpr uint32_t Tills = 1;
constexpr uint32_t Handle = 3;

/// Keeps the callers of the requests that it is given, for the test to answer.
class TAnsweringAutomate : public TAutomate {
public:
    TAnsweringAutomate(TDispatcher& dispatcher, int number, TJournal& journal)
        : TAutomate(dispatcher, number), Journal(journal) {}

    TCaller LastCaller() const {
        std::lock_guard lock(Mutex);
        return Callers.back();
    }

private:
    void InitStates() override { Accept({TMessageKind::WakeupAdd}); }
    void HandleBufferedMessage() override {}
    void HandlePackets() override {
        for (const TPacketData& packet : std::exchange(Packets, {})) {
            std::lock_guard lock(Mutex);
            Callers.push_back(TCaller::OfRequest(packet));
            Journal.Add(Concat("request ", Callers.size()));
        }
    }

    TJournal& Journal;
    mutable std::mutex Mutex;
    std::vector<TCaller> Callers;  // guarded by Mutex
};

/// The function server's handler on a socket server of the connector.
class AnswerRouting : public TDeviceBench {
protected:
    static constexpr TAutomateId Answerer{72, 1};

    void SetUp() override {
        TDeviceBench::SetUp();
        auto automate = std::make_unique<TAnsweringAutomate>(Instance.Dispatcher, Answerer.Number, Heard);
        Automate = automate.get();
        Instance.Dispatcher.StartAutomate(std::move(automate));

        const auto handler = std::make_shared<TProjectCommunicationHandler>(
            Instance.Dispatcher, "tills", Tills,
            Concat("<Config><DeviceType>", TDeviceType::SocketServerSwarm,
                   "</DeviceType><CommunicatorID>1</CommunicatorID><LogLevel>1</LogLevel></Config>"));
        for (TIncomingTemplate& request : MakeRequestTemplates())
            handler->RegisterIncomingTemplate(std::move(request));
        for (TOutgoingTemplate& response : MakeResponseTemplates())
            handler->RegisterOutgoingTemplate(std::move(response));
        Handlers.AddHandler(handler);
        ASSERT_TRUE(handler->Activate());
        Handlers.StartCommunication();
        Activate(Tills, xstring(Handle));
    }

    /// A request of transaction `number` that reaches the answering automate, and its caller.
    TCaller Ask(int number) {
        // The automate that sent last on the connection takes what comes next over it.
        EXPECT_TRUE(Handlers.SendDevicePacket(Answerer, HttpTemplate::Ok, {"0", "0", "1"}, Source, {.Reply = true}));
        EXPECT_TRUE(Link.Sent.Await("Transaction: 0\r", ++Prompts));
        Receive(Tills, Handle,
                Concat("POST /ValidateReservation HTTP/1.1\r\nTransaction: ", number,
                       "\r\nOutlet: 1\r\nContent-Length: 7\r\n\r\n<Body/>"));
        EXPECT_TRUE(Heard.Await(Concat("request ", Prompts)));
        return Automate->LastCaller();
    }

    void Answer(const TCaller& caller) { TResponder(Instance.Dispatcher, Answerer, caller).Acknowledge(false, false); }

    const uint32_t Source = MakeSourceId(Tills, Handle);
    TAnsweringAutomate* Automate = nullptr;
    size_t Prompts = 0;
};

TEST_F(AnswerRouting, AnAnswerReachesOnlyTheConnectionThatAsked) {
    const TCaller first = Ask(1);
    EXPECT_EQ(first.Connection, Source);
    EXPECT_NE(first.ConnectionToken, 0u);
    Answer(first);
    EXPECT_TRUE(Link.Sent.Await("Transaction: 1\r"));

    struct TCase {
        std::string_view Name;
        /// Replaces the connection with another one of the same number, and answers in between.
        std::function<void(const TCaller& stale)> Replace;
    };
    const TCase cases[] = {
        {"sub-device reconnected",
         [&](const TCaller& stale) {
             Tell(Tills, 61, {{"hnd", xstring(Handle)}});
             Tell(Tills, 60, {{"hnd", xstring(Handle)}});
             Answer(stale);
         }},
        // The answer waits for the device, which then counts its connections anew.
        {"device reset while the answer waits",
         [&](const TCaller& stale) {
             Tell(Tills, 90);
             ASSERT_TRUE(Eventually([&] { return !Device(Tills).IsActivated(); }));
             Answer(stale);
             Activate(Tills, xstring(Handle));
         }},
    };
    int transaction = 1;
    for (const TCase& replacement : cases) {
        SCOPED_TRACE(replacement.Name);
        const TCaller stale = Ask(++transaction);
        replacement.Replace(stale);
        EXPECT_TRUE(Log.Await("is another connection than the one the answer is for", transaction - 1));

        // The new connection is answered; its answer is the only one in the link's record besides the prompts.
        const TCaller current = Ask(transaction + 100);
        EXPECT_NE(current.ConnectionToken, stale.ConnectionToken);
        Answer(current);
        EXPECT_TRUE(Link.Sent.Await(Concat("Transaction: ", transaction + 100, "\r")));
        EXPECT_THAT(Link.Sent.Lines(Concat("Transaction: ", transaction, "\r")), testing::IsEmpty());
    }
}

}  // namespace
}  // namespace orvan::test
