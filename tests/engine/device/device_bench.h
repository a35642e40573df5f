/*
 * Runs the real dispatcher, handlers and devices without a connector, which the test plays itself.
 * Tell encodes a frame and hands it to the link as if it had arrived on the socket, and what the
 * devices send ends in Transmit, which decodes it into the journal Sent. The automates write what
 * they are told into Heard. A test calls Add first, then Activate once the device should be able
 * to send, and waits on the journals, because the handlers work on their own thread.
 */
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <memory>
#include <utility>

#include "engine/automate/automate.h"
#include "engine/connector/rat_client.h"
#include "engine/connector/rat_frame.h"
#include "engine/device/communication_handler.h"
#include "platform/clock.h"
#include "support/test_instance.h"

namespace orvan::test {

/// The link without its socket. What it sends is written down as "type key=value ... data".
class TBenchLink : public TRATClient {
public:
    explicit TBenchLink(TInstanceContext& context) : TRATClient(context, 4004) {}

    using TRAT::AttachConnector, TRAT::DetachConnector, TRAT::ReceiveFrames;

    // Applies to the frame that Transmit took last, so a test first waits until that frame shows
    // up in Sent.
    void FailLastWrite(size_t length, size_t sent) { TRAT::OnSendFailed(length, sent, LastReference); }

    TJournal Sent;
    std::atomic<bool> Refusing = false;
    std::atomic<uint64_t> LastReference = 0;

private:
    bool Transmit(int socket, std::string_view frame, uint64_t reference) override {
        if (Refusing)
            return false;
        // Stored before the line is added to Sent, so that a test woken by that line already finds
        // the matching reference.
        LastReference = reference;
        RAT::TRATParser([&](const RAT::TRATTag& tag) {
            xstream line;
            // A line starts like "50 @9 hnd=40000 len=256 ref=1", with the socket after the "@".
            // Of the three numbers in the frame's head only the type is written.
            line << tag.Type << " @" << socket;
            for (const auto& [key, value] : tag.Values)
                line << ' ' << key << '=' << value;
            Sent.Add(line << ' ' << tag.Data);
        }).Parse(frame);
        return true;
    }
};

/// Writes down what its device tells it.
class TListeningAutomate : public TAutomate {
public:
    TListeningAutomate(TDispatcher& dispatcher, int number, TJournal& journal)
        : TAutomate(dispatcher, number), Journal(journal) {}

private:
    void InitStates() override { Accept({TMessageKind::WakeupAdd}); }
    void HandleBufferedMessage() override {}
    void HandlePackets() override {
        // The exchange empties Packets before the loop, so no packet is written down twice. A line
        // reads like "70 got text 'one' from 5/3", with only the first parameter shown.
        for (const TPacketData& packet : std::exchange(Packets, {})) {
            Journal.Add(Concat(AutomateNumber, " got ", packet.Name, " '", packet.Parameters.Get(0), "' from ",
                               DeviceNumberOf(packet.Source), '/', SubDeviceOf(packet.Source)));
        }
    }
    void OnBytesTransmitted(uint32_t subDevice, size_t length) override {
        Journal.Add(Concat(AutomateNumber, " sent ", length, " on ", subDevice));
    }
    void OnTransmitFailed(uint32_t subDevice, size_t sent) override {
        Journal.Add(Concat(AutomateNumber, " failed after ", sent, " on ", subDevice));
    }

    TJournal& Journal;
};

/// Real handlers, devices and protocol engine; the test plays the connector. Packets look like "<text>", and those that
/// nobody awaits go to the automate `First`.
class TDeviceBench : public testing::Test {
protected:
    // The numbers 70 and 71 begin the lines in Heard. They have nothing to do with the frame types
    // 70 and 71 that Activate sends.
    static constexpr TAutomateId First{70, 1};
    static constexpr TAutomateId Second{71, 1};
    static constexpr int Socket = 9;

    struct TBenchInstance : TTestInstance {
        // The link and the dispatcher are stopped here, while Link still exists; the inherited
        // Dispatcher is destroyed only after the members of this class.
        ~TBenchInstance() override {
            Link->Stop();
            Dispatcher.Shutdown();
        }
        std::shared_ptr<TRATClient> GetConnectorLink() override { return Link; }

        const std::shared_ptr<TBenchLink> Link = std::make_shared<TBenchLink>(*this);
    };

    struct TBenchHandler : TCommunicationHandler {
        using TCommunicationHandler::TCommunicationHandler;
        void OnRoutePacket(uint32_t, const std::string&, TAutomateId& target) override {
            // The communication thread stays here, in its round, while the test holds it.
            while (Holding) {
                // Tells the test that the thread has arrived. The test sets Holding, waits for
                // Held, and clears Holding to let the round go on.
                Held = true;
                platform::Sleep(1ms);
            }
            Held = false;
            // A target that is already set belongs to an automate that awaits a reply and must be
            // kept.
            if (target == TAutomateId{})
                target = First;
        }
        std::atomic<bool> Holding = false;
        std::atomic<bool> Held = false;
    };

    void SetUp() override {
        Instance.Dispatcher.Initialize();
        for (const TAutomateId id : {First, Second})
            Instance.Dispatcher.StartAutomate(
                std::make_unique<TListeningAutomate>(Instance.Dispatcher, id.Number, Heard));
        Link.AttachConnector(Socket, 1);
    }

    /// A device that waits for its set-up. A file handler gets no incoming template.
    THandlerList::THandlerPtr Add(uint32_t number, TDeviceType type, uint32_t cid = 1, int logLevel = 1) {
        const auto handler =
            std::make_shared<TBenchHandler>(Instance.Dispatcher, Concat("dev/", number), number,
                                            Concat("<Config><DeviceType>", type, "</DeviceType><CommunicatorID>", cid,
                                                   "</CommunicatorID><LogLevel>", logLevel, "</LogLevel></Config>"));
        // Templates are registered before AddHandler, because the communication may already be
        // running for a device added earlier.
        if (type != TDeviceType::FileHandler)
            handler->RegisterIncomingTemplate({"text", {'<', -2, 0, 1, '>', -1}});
        handler->RegisterOutgoingTemplate(TOutgoingTemplate::RawPacket());
        handler->RegisterOutgoingTemplate({"tokens", {260, 261, 265, 270, 271, 272, 278, -1}});
        handler->RegisterOutgoingTemplate({"nothing", {278, -1}});
        Handlers.AddHandler(handler);
        // This sets up the handler itself; the connector's side follows with the bench's own
        // Activate. EXPECT is used because ASSERT cannot stand in a function that returns a value.
        EXPECT_TRUE(handler->Activate());
        Handlers.StartCommunication();
        return handler;
    }

    // The number must be that of a device set up with Add.
    TRATDevice& Device(uint32_t number) { return *Handlers.GetHandler(number)->GetDevice(); }

    /// A frame of the connector for this device.
    void Tell(uint32_t number, uint32_t type, const std::map<std::string, std::string>& keys = {},
              std::string_view data = {}) {
        // The session is read anew for each frame, so that the frame carries the one the device
        // has at that moment.
        RAT::TRATEncode frame(type, 1, Device(number).GetSession().Id);
        for (const auto& [key, value] : keys)
            frame.AddKey(key, value);
        // A failed ASSERT leaves only Tell; the calling test runs on.
        ASSERT_TRUE(Link.ReceiveFrames(Socket, frame.Finish(data)));
    }

    void Activate(uint32_t number, const std::string& handles = {}) {
        Tell(number, 70);
        // The handles form one list, such as "3|4". It stands for everything that is open, so a
        // later empty list ends the connections of the earlier one.
        Tell(number, 71, {{"hnd", handles}});
    }

    void Receive(uint32_t number, uint32_t handle, std::string_view bytes) {
        Tell(number, 50, {{"hnd", xstring(handle)}}, bytes);
    }

    // False means that nothing was queued; true does not yet mean sent. Options passed by a test
    // replace the default entirely, Notify included.
    bool Send(TAutomateId sender, uint32_t number, uint32_t subDevice, const std::string& bytes,
              const TSendOptions& options = {.Notify = true}) {
        return Handlers.SendDevicePacket(sender, RawPacketName, {bytes}, MakeSourceId(number, subDevice), options);
    }

    TJournal Heard;  // first, so that it outlives the automates
    TBenchInstance Instance;
    // These references are bound to parts of Instance, so they have to be declared after it.
    TBenchLink& Link = *Instance.Link;
    THandlerList& Handlers = Instance.Dispatcher.GetHandlers();
    TMemoryLog& Log = Instance.Log;
};

}  // namespace orvan::test
