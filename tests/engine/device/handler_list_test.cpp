/*
 * Tests how device handlers are listed, looked up, restarted and dropped, and how the link carries
 * their frames. A test adds handlers, reports them active, feeds in frames as if the far side had
 * sent them, and then reads what the bench recorded: frames sent, log lines, scheduled tasks and
 * notices to listeners. The communication thread works alongside the test, so effects that it
 * brings about are awaited rather than checked at once.
 */
#include <gmock/gmock.h>
#include <json/value.h>

#include <atomic>
#include <future>
#include <sstream>

#include "engine/device/device_bench.h"
#include "support/eventually.h"

namespace orvan::test {
namespace {

using testing::ElementsAre;
using testing::IsEmpty;
using enum TDeviceType;

using Devices = TDeviceBench;

TEST_F(Devices, AreFoundInTheOrderOfTheirAdding) {
    const auto five = Add(5, Serial);
    const auto three = Add(3, FileHandler);
    // Number 0 belongs to no device here and yields the first one added, which is 5 although 3 is
    // lower.
    EXPECT_EQ(Handlers.GetHandler(0), five);
    EXPECT_EQ(Handlers.GetNextHandler(5), three);
    EXPECT_EQ(Handlers.GetNextHandler(3), nullptr);
    // A number that is not listed has no successor, even though both 3 and 5 are.
    EXPECT_EQ(Handlers.GetNextHandler(4), nullptr);
    EXPECT_EQ(Handlers.GetHandlerByDeviceType(FileHandler), three);
}

TEST_F(Devices, AreAddedOnceTheRunningThreadHasTakenTheChangedList) {
    const auto first = std::static_pointer_cast<TBenchHandler>(Add(1, Serial));
    Activate(1);
    // Returns once Held is seen, so whatever follows changes the list while the thread is still
    // inside the first handler.
    const auto holdThread = [&] {
        first->Holding = true;
        Receive(1, 0, "<held>");
        ASSERT_TRUE(Eventually([&] { return first->Held.load(); }));
    };

    holdThread();
    std::atomic<bool> released = false;
    // The add blocks, so it runs on a thread of its own and leaves this one free to let the held
    // thread go. Its result tells whether that had happened by the time Add returned.
    auto added = std::async(std::launch::async, [&] {
        Add(2, FileHandler);
        return released.load();
    });
    // Once it has begun, an add that did not wait would be back at once. Whenever it comes back, the thread must
    // have been let go before.
    ASSERT_TRUE(Eventually([&] { return Handlers.GetHandler(2) != nullptr; }));
    added.wait_for(300ms);
    // Has to be set before Holding is cleared. The other way round, an add that waited properly
    // could return in between and read false.
    released = true;
    first->Holding = false;
    EXPECT_TRUE(added.get()) << "did not wait for the thread";
    EXPECT_FALSE(Log.Has("has not taken the changed list"));

    // A thread that never comes round again is waited for only so long, and said so.
    const TShortWaits shortWaits(50);
    holdThread();
    Add(3, FileHandler);
    EXPECT_TRUE(Log.Has("handler: the communication thread has not taken the changed list"));
    // The thread is let out of the handler before the test ends, so nothing is still held when the
    // bench is torn down.
    first->Holding = false;
    EXPECT_TRUE(Eventually([&] { return !first->Held.load(); }));
}

// Blanks and a plus sign before the digits are skipped and reading stops at the first other
// character: ' 2abc' gives type 2, ' 7 8' gives connector 7. 4294967297 is 2^32 + 1 and must not
// wrap round to 1, which is a valid type. An empty connector counts as 0, whereas '-1' is refused.
TEST_F(Devices, TakeTheLeadingDigitsOfTheirSettingsAndNoNumberBeyondThem) {
    const struct {
        std::string_view Type, ConnectorId;
        TDeviceType Created;
        uint32_t Connector;
    } cases[] = {
        {" 2abc", "4x", Serial, 4},      {"+3", " 7 8", SocketClient, 7}, {"1", "", FileHandler, 0},
        {"abc2", "1", Unknown, 0},       {"4294967297", "1", Unknown, 0}, {"6", "-1", Unknown, 0},
        {"5", "4294967297", Unknown, 0},
    };
    uint32_t number = 0;
    for (const auto& [type, connectorId, created, connector] : cases) {
        const TBenchHandler handler(Instance.Dispatcher, "dev", ++number,
                                    Concat("<Config><DeviceType>", type, "</DeviceType><CommunicatorID>", connectorId,
                                           "</CommunicatorID></Config>"));
        EXPECT_EQ(handler.GetDeviceType(), created) << type << " / " << connectorId;
        // The rows that end as Unknown may have no device to ask, so the connector is compared
        // just where there is one.
        if (const TRATDevice* device = handler.GetDevice()) {
            EXPECT_EQ(device->GetConnectorId(), connector) << type << " / " << connectorId;
        }
    }
    // Of the four refused rows, two fail by their type and two by their connector, and each group
    // has its own log text.
    EXPECT_EQ(Log.Lines("unknown devicetype: abc2").size() + Log.Lines("unknown devicetype: 4294967297").size(), 2u);
    EXPECT_EQ(Log.Lines("missing <CommunicatorID>").size(), 2u);
}

TEST_F(Devices, ListenersHearOfCommandsAndStates) {
    const auto handler = Add(1, FileHandler);
    // Registered ahead of the listener that records, so the recorded commands show that an
    // exception in one listener does not keep the notice from the next.
    handler->Register(TDeviceEvent::Command, [](const TDeviceNotice&) { throw std::runtime_error("faulty listener"); });
    handler->Register(TDeviceEvent::Command, [&](const TDeviceNotice& notice) { Heard.Add(notice.Command->Str()); });
    handler->Register(TDeviceEvent::State, [&](const TDeviceNotice& notice) { Heard.Add(Concat(notice.State)); });
    Activate(1);

    const uint64_t reference = handler->SendCommand(XXML("<dc><id>223</id></dc>"));
    // The upper 32 bits of a reference carry 0x2000000 plus the session's id, so a session 5 would
    // give 0x2000005 there.
    EXPECT_EQ(reference >> 32, 0x2000000 + Device(1).GetSession().Id);
    EXPECT_THAT(Link.Sent.Lines("53 @"), ElementsAre("53 @9 <dc><id>223</id></dc>"));
    // A frame that the socket could not take is reported by the reference that the sender holds.
    testing::internal::CaptureStderr();
    Link.FailLastWrite(40, 12);
    EXPECT_THAT(testing::internal::GetCapturedStderr(),
                testing::HasSubstr(Concat("TCommunicationHandler::OnCommandFailed ref:", reference, "\n")));
    // An empty document is not sent, and reference 0 says so.
    EXPECT_EQ(handler->SendCommand(XXML()), 0u);

    // Each answer reaches the listener with the cid element appended, also the one that carries
    // just an error. The 1071 then takes the device from state 2 to state 0, which is the last
    // notice heard.
    Tell(1, 53, {}, "<dc><id>223</id></dc>");
    Tell(1, 1053, {{"err", "6"}});
    Tell(1, 1071, {{"err", "5"}});
    EXPECT_THAT(Heard.Lines(),
                ElementsAre("2", "<dc><id>223</id><cid>1</cid></dc>", "<dc><err>6</err><cid>1</cid></dc>", "0"));
    EXPECT_THAT(Instance.Requests.Lines("trigger 11128"), testing::SizeIs(1));

    // Even a disabled device forgets the socket of a lost connector.
    Link.DetachConnector(Socket);
    EXPECT_EQ(Device(1).GetSession().Socket, -1);
    EXPECT_EQ(Device(1).GetInfo().Error, 5);
    EXPECT_EQ(handler->SendCommand(XXML("<dc/>")), 0u);
    EXPECT_FALSE(Link.SendTrigger(TConnectorTrigger::Restart, 1));
    EXPECT_EQ(Link.SendCommand(Socket, 0, Json::Value("too early"), TFrameType::JsonRequest), 0u);
}

// Connector 7 serves devices 1 and 3, connector 3 serves device 2. Setting up connector 7 gives
// device 3 the socket 17 and leaves device 2 in LocalActivated.
TEST_F(Devices, EachConnectorIsTriggeredOnceAndSetsUpOnlyItsOwn) {
    Add(1, Serial, 7);
    Add(2, Serial, 3);
    Add(3, Serial, 7);
    Link.AttachConnector(17, 7);
    Link.SetupDevices(7);
    EXPECT_EQ(Device(2).GetState(), TRemoteState::LocalActivated);
    EXPECT_EQ(Device(3).GetSession().Socket, 17);

    Link.AttachConnector(13, 3);
    // Three devices but two connectors, so two triggers go out, one for each socket, and device 3
    // adds no second one on 17.
    Link.SendTriggerToAll(TConnectorTrigger::DayChange);
    EXPECT_THAT(Link.Sent.Lines("30 @"), ElementsAre("30 @13 ref=1 ", "30 @17 ref=1 "));
}

TEST_F(Devices, RestartsComeLaterAndLaterUntilADeviceIsUp) {
    Add(1, SocketServer);
    Add(2, Serial);
    Add(3, SocketClient);
    Add(4, FileHandler);
    // Brackets the due time: for a delay of 30 s the task must lie between 5 and 30 s ahead. The
    // window of 25 s is narrower than the step of 30 s, so neighbouring delays cannot be confused.
    const auto isDueAfter = [&](const char* task, std::chrono::seconds delay) {
        return Instance.Scheduler.IsTaskDueWithin(task, delay) &&
               !Instance.Scheduler.IsTaskDueWithin(task, delay - 25s);
    };

    // The delay grows by 30 s with each failure up to 330 s at the eleventh; the twelfth stays at
    // 330 s.
    for (int failure = 1; failure <= 12; ++failure) {
        Handlers.OnDeviceState(1, TDeviceReport::Failed);
        EXPECT_TRUE(isDueAfter("_restart_dev_1", std::min(failure, 11) * 30s)) << failure;
    }
    // The socket client is the one type here for which a failure schedules no restart.
    Handlers.OnDeviceState(3, TDeviceReport::Failed);
    EXPECT_FALSE(Instance.IsScheduled("_restart_dev_3"));

    // The activation of one device leaves the restart of another in place. Further down, the same
    // report cancels device 2's own restart.
    Handlers.OnDeviceState(2, TDeviceReport::Activated);
    EXPECT_TRUE(Instance.IsScheduled("_restart_dev_1"));
    Handlers.OnDeviceState(2, TDeviceReport::Failed);
    EXPECT_TRUE(isDueAfter("_restart_dev_2", 30s));
    Handlers.OnDeviceState(2, TDeviceReport::Activated);
    EXPECT_FALSE(Instance.IsScheduled("_restart_dev_2"));
    // The exchange of files would stop for good without it.
    Handlers.OnDeviceState(4, TDeviceReport::Failed);
    EXPECT_TRUE(isDueAfter("_restart_dev_4", 30s));
}

TEST_F(Devices, ADroppedOneLeavesNothingBehindAndTheNextIsServed) {
    for (uint32_t number = 1; number <= 20; ++number) {
        // A weak pointer lets the test watch the handler's end without keeping it alive.
        const std::weak_ptr dropped = Add(number, Serial);
        // Read before the drop, because the session is needed afterwards to name its setup task
        // and to address a late frame to it.
        const uint32_t sid = Device(number).GetSession().Id;
        Receive(number, 0, "<served>");
        ASSERT_TRUE(Heard.Await("served", number));

        Handlers.DropHandler(dropped.lock(), false);
        ASSERT_TRUE(Eventually([&] { return dropped.expired(); }));
        EXPECT_FALSE(Instance.IsScheduled(Concat("_nvia_device_4004_", sid, "_setup_")));
        // A frame for a session that has gone is answered with error 301. The answers add up over
        // the rounds, so their number equals the round.
        Link.ReceiveFrames(Socket, RAT::TRATEncode(71, 1, sid).Finish());
        EXPECT_EQ(Link.Sent.Lines("1071 @9 err=301").size(), number);
    }
    EXPECT_THAT(Link.ListDevices(), IsEmpty());
}

TEST_F(Devices, FramesLeftUnsentByADroppedLinkAreWrittenOnceAndThenCounted) {
    const std::weak_ptr dropped = Add(1, Serial);
    Activate(1);
    Handlers.DropHandler(dropped.lock(), false);
    ASSERT_TRUE(Eventually([&] { return dropped.expired(); }));
    ASSERT_NE(Link.LastReference.load(), 0u);  // of a frame for the device that has gone

    testing::internal::CaptureStderr();
    // The first failure is written with its reference and the other 999 are just counted. That
    // count comes out as one line ahead of the next link's first failure.
    for (int frame = 0; frame < 1000; ++frame)
        Link.FailLastWrite(40, 0);
    Link.AttachConnector(Socket + 1, 2);
    Link.FailLastWrite(40, 0);  // the next link's first
    Link.Stop();
    std::istringstream written(testing::internal::GetCapturedStderr());
    std::vector<std::string> lines;
    for (std::string line; std::getline(written, line);)
        lines.push_back(line);

    EXPECT_THAT(lines, ElementsAre(testing::StartsWith("TRAT::OnSendFailed ref:"),
                                   "TRAT::OnSendFailed: 999 more frames not sent",
                                   testing::StartsWith("TRAT::OnSendFailed ref:")));
}

TEST_F(Devices, OneThatIsGoingDownIsNotSetUpAgain) {
    Add(1, SocketClient);
    Activate(1);
    Send(First, 1, AUTO_DEVICE_HANDLE, "waits for a connection");
    ASSERT_TRUE(Link.Sent.Await("80 @9"));

    Handlers.StopCommunication();
    EXPECT_TRUE(Log.Has("open new subdevice failed"));
    EXPECT_THAT(Link.Sent.Lines("91 @9"), testing::SizeIs(1));
    EXPECT_FALSE(Link.IsIdle());
    // The link stays busy until the device has answered the 91 that was sent to it.
    Tell(1, 91);
    EXPECT_TRUE(Link.IsIdle());
    EXPECT_FALSE(Log.Has("trigger 'remote setup'"));
}

// Level 1 logs to the main log, 2 to the device's own file, 3 to both and 4 to neither. AddLogFile
// yields the same mask again for a path already added, which is what makes the comparisons
// possible.
TEST_F(Devices, TheLogLevelSaysWhereTrafficIsLogged) {
    const TLogMask ownFile = Add(2, Serial, 1, 2)->GetDevice()->GetLogMask();
    EXPECT_EQ(ownFile, Log.AddLogFile(Instance.GetLogsPath() + "dev_2.incoming.log"));
    const TLogMask both = Add(3, Serial, 1, 3)->GetDevice()->GetLogMask();
    EXPECT_EQ(both, MainLog | Log.AddLogFile(Instance.GetLogsPath() + "dev_3.incoming.log"));
    EXPECT_EQ(Add(1, Serial, 1, 1)->GetDevice()->GetLogMask(), MainLog);
    EXPECT_EQ(Add(4, Serial, 1, 4)->GetDevice()->GetLogMask(), 0u);
}

}  // namespace
}  // namespace orvan::test
