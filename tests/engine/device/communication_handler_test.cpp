/*
 * Checks how received bytes become packets for automates, and how packets of automates become
 * frames and reports of success or failure. Both fixture names stand for the same bench and merely
 * split the tests into two suites. Tests that use the bench's devices wait with Await for a
 * journal line before they look at results that arise on another thread. Handlers built inside a
 * test are fed by direct calls instead, and the queue tests at the end need neither bench nor
 * handler.
 */
#include <gmock/gmock.h>

#include <numeric>

#include "engine/device/device_bench.h"

namespace orvan::test {
namespace {

using testing::ElementsAre;
using testing::IsEmpty;
using enum TDeviceType;

using IncomingPackets = TDeviceBench;
using OutgoingPackets = TDeviceBench;

TEST_F(IncomingPackets, AreCutOutOfEachConnectionsBytes) {
    Add(5, SocketServerSwarm);
    Activate(5, "3|4");
    // Bytes in front of a "<" belong to no packet and are logged as unknown, both in a block of
    // their own and ahead of "<one>". The packet "two" is split over two blocks with one for
    // handle 4 in between, so each handle needs its own buffer.
    Receive(5, 3, "noise");
    Receive(5, 3, "xyz<one><tw");
    Receive(5, 4, "<other>");
    Receive(5, 3, "o><>");

    ASSERT_TRUE(Heard.Await("got", 4));
    EXPECT_THAT(Heard.Lines(), ElementsAre("70 got text 'one' from 5/3", "70 got text 'other' from 5/4",
                                           "70 got text 'two' from 5/3", "70 got text '' from 5/3"));
    EXPECT_THAT(Log.Lines("'unknown packet'"), ElementsAre(testing::EndsWith("| noise"), testing::EndsWith("| xyz")));
    // The connector gets one frame of type 51 for each block received on handle 3, not one for
    // each packet: three blocks, though they hold three packets and some noise.
    EXPECT_EQ(Link.Sent.Lines("51 @9 hnd=3").size(), 3u);
}

TEST_F(IncomingPackets, HalfOfOneNeverJoinsTheNextConnection) {
    const std::function<void(uint32_t)> endings[] = {
        [&](uint32_t number) {
            Tell(number, 61, {{"hnd", "3"}});
        },
        [&](uint32_t number) {
            Tell(number, 71, {{"hnd", ""}});
        },
        [&](uint32_t number) { Tell(number, 90); },
    };
    // Each device delivers exactly one packet, so this number is also the count of "got" lines to
    // wait for. If "<half" survived the end of its connection, the packet would not read as just
    // "whole".
    uint32_t number = 0;
    for (const TDeviceType type : {SocketServer, SocketServerSwarm}) {
        for (const auto& endConnection : endings) {
            Add(++number, type);
            Activate(number, "3");
            Receive(number, 3, "<half");
            endConnection(number);
            Activate(number, "3");
            Receive(number, 3, "<whole>");
            ASSERT_TRUE(Heard.Await("got", number));
            EXPECT_EQ(Heard.Lines().back(), Concat("70 got text 'whole' from ", number, "/3"));
        }
    }
}

TEST_F(IncomingPackets, UnframedBytesAreBounded) {
    /// Waits for ever for the end of a packet.
    struct TGreedyHandler : TCommunicationHandler {
        using TCommunicationHandler::TCommunicationHandler;
        // Returning false leaves the bytes in the buffer, where the next block is added to them.
        bool ProcessIncomingData(uint32_t, TIncomingPhysicalPacket& buffer) override {
            Buffered = buffer.GetUnread().size();
            return false;
        }
        size_t Buffered = 0;
    };
    TGreedyHandler handler(Instance.Dispatcher, "greedy", 1, "<Config><DeviceType>2</DeviceType></Config>");

    // A buffer filled to exactly 16777216 bytes is still accepted. One byte more drops all
    // 16777217, and the following "next" starts from empty, which leaves 4 bytes.
    handler.OnReceivedBytes(1, std::string(TCommunicationHandler::MaxReceiveBuffer, 'x'));
    EXPECT_FALSE(Log.Has("receive buffer full"));
    handler.OnReceivedBytes(1, "x");
    handler.OnReceivedBytes(1, "next");
    EXPECT_TRUE(Log.Has("subdevice: 1 receive buffer full, drop 16777217 bytes"));
    EXPECT_EQ(handler.Buffered, 4u);

    // The number of buffers is bounded too, however little they hold. Sub-device 1 still keeps
    // "next", so 4097 would be the 4097th buffer.
    for (uint32_t subDevice = 2; subDevice <= 4097; ++subDevice)
        handler.OnReceivedBytes(subDevice, "x");
    EXPECT_TRUE(Log.Has("subdevice: 4097 receive buffer full"));
}

TEST_F(IncomingPackets, HalfRequestsOfATillServerCountOnlyTheBytesThatStillWait) {
    /// A request ends with '.'.
    struct TTillHandler : TCommunicationHandler {
        using TCommunicationHandler::TCommunicationHandler;
        bool ProcessIncomingData(uint32_t, TIncomingPhysicalPacket& buffer) override {
            const size_t end = buffer.GetUnread().find('.');
            if (end == std::string_view::npos)
                return false;
            buffer.Consume(end + 1);
            return true;
        }
    };
    TTillHandler handler(Instance.Dispatcher, "tills", 1,
                         "<Config><DeviceType>6</DeviceType><CommunicatorID>1</CommunicatorID></Config>");
    const std::string half(TCommunicationHandler::MaxReceiveBuffer, 'x');
    constexpr uint32_t Fill = 8;  // buffers of the largest size that the handler keeps together

    // Each way in which a half request stops waiting gives its bytes back: it arrives whole, in one block or in
    // several, or its connection ends.
    for (uint32_t till = 1; till <= Fill; ++till)
        handler.OnReceivedBytes(till, half);
    // The "." lifts a full buffer one byte above its maximum, yet nothing may be dropped, because
    // only what is left after ProcessIncomingData counts. Tills 3 and 6 end here, tills 1, 4 and 7
    // become empty, and tills 2, 5 and 8 keep the 4 bytes of "next".
    for (uint32_t till = 1; till <= Fill; ++till) {
        if (till % 3 == 0)
            handler.OnSubDeviceDisconnected(till);
        else
            handler.OnReceivedBytes(till, till % 3 == 1 ? "." : ".next");
    }
    for (uint32_t till = 1; till <= Fill; till += 3)
        handler.OnReceivedBytes(till, "x");  // begun at once after a whole one
    // The 15 bytes are three times "next" and three times "x". Eight blocks of the maximum less 2
    // bring the sum to eight maxima less 1.
    for (uint32_t till = Fill + 1; till <= 2 * Fill; ++till)
        handler.OnReceivedBytes(till, half.substr(2));  // one byte short of the limit, with the 15 that wait
    EXPECT_FALSE(Log.Has("receive buffer full"));

    // Beyond the limit the oldest gives way, and only as many as make room.
    handler.OnReceivedBytes(2 * Fill + 1, "xx");
    // Two more bytes exceed the limit by one. Till 2 has waited longest, since till 1 was emptied
    // and began again later, and its 4 bytes are already enough.
    EXPECT_THAT(Log.Lines("receive buffer full"),
                ElementsAre(testing::HasSubstr("subdevice: 2 receive buffer full, drop 4 bytes and close")));
}

TEST_F(IncomingPackets, ThoseThatWaitForRoutingAreBounded) {
    /// Makes a large packet of every block.
    struct TSwellingHandler : TCommunicationHandler {
        using TCommunicationHandler::TCommunicationHandler;
        bool ProcessIncomingData(uint32_t, TIncomingPhysicalPacket& buffer) override {
            // One received byte swells to 16777216 characters, so the queue of finished packets
            // has to be bounded apart from the receive buffers.
            QueueIncomingPacket({.Characters = std::vector<int>(MaxReceiveBuffer)});
            buffer = {};
            return true;
        }
    };
    TSwellingHandler handler(Instance.Dispatcher, "unserved", 1, "<Config><DeviceType>2</DeviceType></Config>");
    // The third packet finds no room and is not queued.
    for (int block = 0; block < 3; ++block)
        handler.OnReceivedBytes(0, "x");
    EXPECT_EQ(handler.CountIncomingPackets(), 2u);

    // One round takes both packets out of the queue, which makes room again, so the count
    // afterwards is that of the new packet alone.
    handler.Communicate();
    handler.OnReceivedBytes(0, "x");
    EXPECT_EQ(handler.CountIncomingPackets(), 1u);
}

TEST_F(OutgoingPackets, EveryByteValueTravelsBothWays) {
    std::string all(256, '\0');
    std::iota(all.begin(), all.end(), '\0');
    Add(1, FileHandler);
    // The handle 40000 does not fit into a signed 16-bit number, so this also shows that handles
    // are carried whole.
    Activate(1, "40000");

    ASSERT_TRUE(Send(First, 1, 40000, all));
    ASSERT_TRUE(Link.Sent.Await("50 @9 hnd=40000 len=256 ref=1 " + all));
    // The packet stays listed until this confirmation, which names it by its handle and reference.
    Tell(1, 51, {{"hnd", "40000"}, {"len", "256"}, {"ref", "1"}});
    EXPECT_TRUE(Heard.Await("70 sent 256 on 40000"));
    EXPECT_THAT(Handlers.GetHandler(1)->GetOutgoingPackets(), IsEmpty());

    Receive(1, 40000, all);
    EXPECT_TRUE(Heard.Await("70 got raw packet '" + all + "' from 1/40000"));
}

TEST_F(OutgoingPackets, TheSenderLearnsWhenNothingIsQueued) {
    Add(5, Serial);
    Add(3, Serial);
    Activate(5);
    EXPECT_FALSE(Send(First, 9, 0, "lost"));
    EXPECT_TRUE(Log.Has("dispatcher: the communication device: 9 does not exists"));
    EXPECT_FALSE(Send(First, 5, 0, ""));
    // Three ways to end up without bytes: a template that is not registered, one that produces
    // nothing, and a raw packet without its parameter.
    for (const char* name : {"unheard of", "nothing", RawPacketName})
        EXPECT_FALSE(Handlers.SendDevicePacket(First, name, {}, 5, {})) << name;

    // Device number 0 leaves the choice to the handler list. It takes device 5, which was added
    // first and is the only one activated.
    EXPECT_TRUE(Handlers.SendDevicePacket({}, "tokens", {}, 0, {}));
    EXPECT_TRUE(Log.Has("from dispatcher buffered for device 'dev/5' subdevice: auto - timeout: 0sec"));
    EXPECT_TRUE(Link.Sent.Await("50 @9 hnd=0 len=5 ref=1 \x02\x03\x05\x15\x06"));
}

TEST_F(OutgoingPackets, EveryKindOfFailureIsReportedAndFreesTheSubDevice) {
    const TSendOptions request{.Notify = true, .Reply = true};
    const auto handler = Add(1, FileHandler);
    Activate(1, "3");

    Send(Second, 1, 3, "refused by the connector", request);
    ASSERT_TRUE(Link.Sent.Await("refused by"));
    // The value of "snd" is how much got out before the failure, and the automate is told this 7.
    Tell(1, 1050, {{"hnd", "3"}, {"snd", "7"}, {"ref", "1"}});
    EXPECT_TRUE(Heard.Await("71 failed after 7 on 3"));

    Send(Second, 1, 3, "lost in the socket", request);
    ASSERT_TRUE(Link.Sent.Await("lost in"));
    Link.FailLastWrite(40, 12);
    EXPECT_TRUE(Heard.Await("71 failed after 12 on 3"));

    // From here on Transmit returns false, so nothing leaves and the report says 0 bytes.
    Link.Refusing = true;
    Send(Second, 1, 3, "refused by the link", request);
    EXPECT_TRUE(Heard.Await("71 failed after 0 on 3"));

    for (const uint32_t unusable : {4u, AUTO_DEVICE_HANDLE}) {
        Send(Second, 1, unusable, "no such file", request);
        EXPECT_TRUE(Heard.Await(Concat("71 failed after 0 on ", unusable)));
    }
    EXPECT_THAT(handler->GetOutgoingPackets(), IsEmpty());
    // The failed requests had asked for a reply. Their claim must have ended with them, or this
    // packet would go to automate 71 instead of 70.
    Receive(1, 3, "late");
    EXPECT_TRUE(Heard.Await("70 got raw packet 'late'"));
}

TEST_F(OutgoingPackets, OneThatWaitsForItsDeviceHoldsNothingUp) {
    Add(1, Serial);
    Add(2, Serial);
    Activate(2);
    // Device 1 is not activated yet, so both packets have to wait. The one without a timeout stays
    // until Activate, while the other is dropped after its second and reported.
    Send(First, 1, 0, "patient");
    Send(Second, 1, 0, "hurried", {.Notify = true, .Timeout = 1s});

    Send(First, 2, 0, "other device");
    EXPECT_TRUE(Link.Sent.Await("other device"));
    Receive(1, 0, "<incoming>");
    EXPECT_TRUE(Heard.Await("'incoming' from 1/0"));
    EXPECT_TRUE(Heard.Await("71 failed after 0 on 0"));
    EXPECT_TRUE(Log.Has("handler: device 'dev/1' timeout, drop packet 'raw packet' from automate: 71.1"));

    EXPECT_THAT(Link.Sent.Lines("patient"), IsEmpty());
    Activate(1);
    EXPECT_TRUE(Link.Sent.Await("patient"));
}

TEST_F(OutgoingPackets, ExpireASecondAfterTheirTimeoutAndAreDroppedAtIt) {
    Add(1, Serial);
    const auto before = platform::TClock::now();
    Send(Second, 1, 0, "waits", {.Timeout = 5s});
    const auto after = platform::TClock::now();

    // The moment of queueing lies between before and after, hence the two bounds. With a timeout
    // of 5 s, Expiry is 6 s after queueing, but HasExpired already turns true at 5 s.
    const auto queued = Handlers.GetHandler(1)->GetOutgoingPackets();
    ASSERT_EQ(queued.size(), 1u);
    const TOutgoingPhysicalPacket& packet = *queued.front().Packet;
    ASSERT_TRUE(packet.Expiry);
    EXPECT_GE(*packet.Expiry, before + 6s);
    EXPECT_LE(*packet.Expiry, after + 6s);
    EXPECT_FALSE(packet.HasExpired(before + 4900ms));
    EXPECT_TRUE(packet.HasExpired(after + 5s));
}

TEST_F(OutgoingPackets, AReplyGoesToWhoAskedAndOthersWaitForIt) {
    Add(1, Serial);
    Activate(1);
    Send(Second, 1, 0, "question", {.Reply = true});
    Send(Second, 1, 0, "same sender", {.Reply = true});
    ASSERT_TRUE(Link.Sent.Await("same sender"));
    EXPECT_FALSE(Log.Has("detect pending packets"));

    // Two requests were sent, yet one answer settles the claim of their sender: "news" already
    // goes to the default automate.
    Receive(1, 0, "<answer><news>");
    EXPECT_TRUE(Heard.Await("71 got text 'answer'"));
    EXPECT_TRUE(Heard.Await("70 got text 'news'"));

    Send(Second, 1, 0, "never answered", {.Reply = true});
    // A packet of another sender must not go out while a reply is awaited, since the answer could
    // then not be told apart. It fails with 0 bytes sent, although it was given no timeout.
    Send(First, 1, 0, "held back");
    EXPECT_TRUE(Heard.Await("70 failed after 0 on 0"));
    EXPECT_TRUE(Log.Has("handler: detect pending packets for subdevice: 0"));
    EXPECT_THAT(Link.Sent.Lines("held back"), IsEmpty());

    // The packet that was held back never went out, so the answer that still comes is not its own.
    Receive(1, 0, "<late answer>");
    EXPECT_TRUE(Heard.Await("71 got text 'late answer'"));
}

TEST_F(OutgoingPackets, ASocketClientOpensAConnectionWhenItNeedsOne) {
    Add(1, SocketClientSwarm);
    Activate(1);
    Send(First, 1, AUTO_DEVICE_HANDLE, "first");
    // Without an open connection the packet first causes a frame 80 that asks for one. The refusal
    // 1080 fails the waiting packet and leaves its error code in the device's information.
    ASSERT_TRUE(Link.Sent.Await("80 @9 hnd=-1"));
    Tell(1, 1080, {{"err", "10061"}});
    EXPECT_TRUE(Heard.Await("70 failed"));
    EXPECT_EQ(Device(1).GetInfo().Error, 10061);

    Send(First, 1, AUTO_DEVICE_HANDLE, "second");
    // The journal still holds the request of the first attempt, so two lines are awaited.
    ASSERT_TRUE(Link.Sent.Await("80 @9 hnd=-1", 2));
    Tell(1, 60, {{"hnd", "5"}});
    EXPECT_TRUE(Link.Sent.Await("hnd=5 len=6 ref=1 second"));

    Tell(1, 60, {{"hnd", "3"}});
    Send(First, 1, AUTO_DEVICE_HANDLE, "used one");
    Send(First, 1, 8, "gone one");
    // With 5 and 3 both open, an automatic choice stays with 5, which was used before. The unknown
    // handle 8 is no failure here, unlike for a file handler: the packet goes out on 3.
    EXPECT_TRUE(Link.Sent.Await("hnd=5 len=8 ref=2 used one"));
    EXPECT_TRUE(Link.Sent.Await("hnd=3 len=8 ref=3 gone one"));
}

TEST(OutgoingQueue, ForgetsAPacketWhoseReportNeverCame) {
    const auto now = platform::TClock::now();
    TOutgoingQueue queue;
    queue.Append({.Expiry = now});
    queue.MarkSent(queue.NextOutgoingPacket(now), 1, 0);

    // A packet that was sent is not handed out again, but it stays listed for its report. The
    // clean-up happens inside NextOutgoingPacket, so List shrinks only after the call at 60
    // minutes.
    EXPECT_EQ(queue.NextOutgoingPacket(now + 59min), nullptr);
    EXPECT_EQ(queue.List().size(), 1u);
    queue.NextOutgoingPacket(now + 60min);
    EXPECT_THAT(queue.List(), IsEmpty());
}

TEST(OutgoingQueue, ForgetsTheOldestOfTooManyUnconfirmedPacketsButNoWaitingOne) {
    constexpr uint32_t Sent = 1500;
    TOutgoingQueue queue;
    queue.Append({.Name = "waiting"});
    for (uint32_t token = 1; token <= Sent; ++token) {
        // The Expiry in the present lets NextOutgoingPacket hand out this packet ahead of
        // "waiting", which has none and would otherwise be marked as sent.
        queue.Append({.Name = "sent", .Expiry = platform::TClock::now()});
        queue.MarkSent(queue.NextOutgoingPacket(platform::TClock::now()), token, 0);
    }
    EXPECT_FALSE(queue.RemoveOutgoingPacket(1));
    // Token 500 is still known while token 1 is gone, so the limit leaves at least the latest 1001
    // unconfirmed packets.
    EXPECT_TRUE(queue.RemoveOutgoingPacket(Sent - 1000));
    EXPECT_EQ(queue.List().front().Packet->Name, "waiting");
}

}  // namespace
}  // namespace orvan::test
