/*
 * Drives a scripted automate through the dispatcher, the message store and a test database, and
 * checks what it does with replies, triggers, timeouts, packets and failures. The automate works
 * concurrently with the test, so a test first waits for a journal line, a log line or an empty
 * store and compares afterwards. Do returns when its function has run inside the automate, whereas
 * Post only hands the function over. A ticket ties a reply or trigger to the request for which it
 * was drawn, and the journal records which handlers ran.
 */
#include "engine/automate/automate.h"

#include "base/exception.h"
#include "support/scripted_automate.h"

namespace orvan::test {
namespace {

using testing::ElementsAre;
using testing::IsEmpty;

XSOAP Reply(std::string_view body) {
    return XSOAP(Concat("<s:Envelope><s:Body>", body, "</s:Body></s:Envelope>"));
}

// The text goes into the XML as it stands, so a caller has to escape it, as in "a &lt; b".
XSOAP Fault(std::string_view code, std::string_view text) {
    return Reply(Concat("<s:Fault><faultcode>", code, "</faultcode><faultstring>", text, "</faultstring></s:Fault>"));
}

/// The automate holds message 1 and waits for a reply.
class WaitingAutomate : public TEngineTest {
protected:
    void SetUp() override {
        Script(Number, Kind);
        Activate();
        Append();
        // Only after this line is it certain that the automate exists and has message 1 in hand,
        // so Automate() must not be called earlier.
        ASSERT_TRUE(Journal.Await("message 1"));
        Subject = Automate();
    }

    void TearDown() override {
        // Many tests leave the automate waiting for a reply that will not come, and SetIdle
        // releases it. One that was removed or killed by its test is no longer running and gets
        // nothing posted.
        if (Subject->IsRunning())
            Subject->Post([](auto& self) { self.SetIdle(); });
    }

    std::shared_ptr<TScriptedAutomate> Subject;
};

using Automates = TEngineTest;

TEST_F(WaitingAutomate, AReplyOrFaultReachesTheHandlerAsItsTopElement) {
    Append();
    Subject->Ticket().AssignResponse(Reply("<Result><Ref>5</Ref></Result>"));
    ASSERT_TRUE(Journal.Await("message 2"));
    // A fault with this code reaches the handler like any other reply, with its escaped text
    // unchanged. Codes 99999 and 99990 are the ones that mean busy and do not get that far.
    Subject->Ticket().AssignResponse(Fault("1006", "a &lt; b"));
    ASSERT_TRUE(AwaitEmptyStore());
    EXPECT_THAT(Journal.Lines("reply"),
                ElementsAre("reply <Result><Ref>5</Ref></Result>",
                            "reply <Fault><faultcode>1006</faultcode><faultstring>a &lt; b</faultstring></Fault>"));
}

TEST_F(WaitingAutomate, ALateReplyAnswersNeitherALaterRequestNorALaterMessage) {
    Append();
    const TRequestTicket firstTry = Subject->Ticket();
    firstTry.Trigger();
    ASSERT_TRUE(Journal.Await("message 1", 2));
    const TRequestTicket secondTry = Subject->Ticket();
    // The trigger has led to a second request, so the first ticket is out of date and its reply is
    // dropped, although message 1 is still the one being handled.
    firstTry.AssignResponse(Reply("<Late/>"));
    secondTry.AssignResponse(Reply("<InTime/>"));
    ASSERT_TRUE(Journal.Await("message 2"));

    // Message 1 is done, so its ticket may neither answer message 2 nor start it again. Otherwise
    // the journal would show another reply or a second "message 2".
    secondTry.AssignResponse(Reply("<Twice/>"));
    secondTry.Trigger();
    const TRequestTicket last = Subject->Ticket();
    Subject->Finish();
    EXPECT_THAT(Journal.Lines(), ElementsAre("message 1 ", "message 1 ", "reply <InTime/>", "message 2 "));

    Dispatcher.RemoveAutomate(Subject);
    EXPECT_FALSE(last.IsCurrent());
}

TEST_F(WaitingAutomate, AReplyThatHasArrivedGoesBeforeATriggerAndATimeout) {
    const TRequestTicket ticket = Subject->Ticket();
    // All three events are raised within one Do, so the automate finds them together when it ends.
    // The reply comes last and still wins; the other two then no longer apply.
    Subject->Do([&](auto& self) {
        self.Trigger();
        self.SetTimeout(0ms);
        ticket.AssignResponse(Reply("<Result/>"));
    });
    ASSERT_TRUE(AwaitEmptyStore());
    EXPECT_THAT(Journal.Lines(), ElementsAre("message 1 ", "reply <Result/>"));
}

TEST_F(WaitingAutomate, AnInvalidReplyIsAskedForAgainAfterAGrowingPause) {
    for (int tries = 1; tries <= 3; ++tries) {
        const auto start = platform::TClock::now();
        Subject->Ticket().AssignResponse(XSOAP("<broken"));
        ASSERT_TRUE(Journal.Await("message 1", tries + 1));
        // The pause is at least 100, 200 and then 300 ms. The clock is read before the bad reply
        // is handed over, so a slow test can only lengthen the measured time. The first handling
        // in SetUp is why tries + 1 entries are awaited.
        EXPECT_GE(platform::TClock::now() - start, tries * 100ms);
    }
    EXPECT_TRUE(Log.Has("automate: 3.1 received invalid data (err:3)"));
    EXPECT_TRUE(Log.Has("automate: 3.1 change to 'idle state' (socket data error)"));
    Subject->Finish();
    // A finished message resets the count, so the next one starts with the shortest pause again.
    EXPECT_EQ(Subject->GetStatus().Retries, 0);
}

TEST_F(WaitingAutomate, ABusyPmsIsLeftAloneForAWhileAndThenAskedAgain) {
    // The blank before the code must not keep it from being recognised as busy.
    Subject->Ticket().AssignResponse(Fault(" 99999", "night audit"));
    ASSERT_TRUE(Log.Await("vantor reported busy state (night audit)"));
    Subject->Ticket();
    const TAutomateStatus status = Subject->GetStatus();
    EXPECT_EQ(status.StateName, "sent");
    // This is the time still left of the pause, so the lower limit leaves room for a slow run.
    EXPECT_GE(status.Timeout, 50s);
    EXPECT_LE(status.Timeout, 60s);

    // Without shortened waits the test would have to sit out the busy pause of up to a minute.
    const TShortWaits shortWaits(1000);
    Subject->AssignResponse(Fault("99990", ""));
    ASSERT_TRUE(Journal.Await("message 1", 2));
    EXPECT_THAT(Journal.Lines(), ElementsAre("message 1 ", "timeout", "message 1 "));
}

TEST_F(WaitingAutomate, UnrelatedEventsDoNotPutOffADeadlineThatIsKept) {
    const auto start = platform::TClock::now();
    Subject->Do([](TScriptedAutomate& self) {
        // Packets arrive about every 20 ms and each one calls UpdateTimeout. If that restarted the
        // 300 ms, the timeout would not come while the packets go on; the check at the end makes
        // sure that it does not come too early either.
        self.OnPackets = [](auto& self) { self.UpdateTimeout(); };
        self.ChangeState("sent", 300ms);
    });
    ASSERT_TRUE(Eventually([&] {
        Subject->PushPacket({"noise"});
        platform::Sleep(20ms);
        return !Journal.Lines("timeout").empty();
    }));
    EXPECT_GE(platform::TClock::now() - start, 300ms);
}

TEST_F(WaitingAutomate, TheDelayStateHandlesTheMessageAgainAndStateChangesAreLogged) {
    Subject->Do([](auto& self) {
        self.EnterBusy();
        self.Delay(5ms);
        // An unknown state throws and leaves the automate in the delay it has just entered, so the
        // log below has no line for it. After the 5 ms message 1 is handled again, which brings
        // back the state sent.
        EXPECT_THROW(self.ChangeState("nowhere", 0ms), TMyException);
    });
    ASSERT_TRUE(Journal.Await("message 1", 2));
    EXPECT_THAT(Log.Lines("change state"), ElementsAre("automate: 3.1 change state to 'sent' - timeout: INFINITE",
                                                       "automate: 3.1 change state to 'busy' processing ref: 1",
                                                       "automate: 3.1 change state to 'delay' - timeout: 5ms",
                                                       "automate: 3.1 change state to 'sent' - timeout: INFINITE"));
}

TEST_F(WaitingAutomate, NobodyWaitsForARunningHandler) {
    platform::TEvent entered, release;
    const TRequestTicket ticket = Subject->Ticket();
    // Keeps the automate inside a handler until release is set. The calls that follow are made by
    // the thread that sets it, so one that waited for the handler would block the test for good.
    Subject->Post([&](auto&) {
        entered.Set();
        release.Wait();
    });
    ASSERT_TRUE(entered.Wait(Patience));

    EXPECT_TRUE(Dispatcher.IsAnyAutomateLocked());
    EXPECT_EQ(Dispatcher.FindAutomateInState("sent"), Subject);
    EXPECT_EQ(Subject->GetStatus().MessageRef, 1u);
    EXPECT_TRUE(Subject->PushPacket({"early"}));
    ticket.AssignResponse(Reply("<Result/>"));
    AwaitPass();

    release.Set();
    ASSERT_TRUE(AwaitEmptyStore());
    EXPECT_TRUE(Journal.Await("packet early"));
}

// A reply that waits in the inbox lapses with a kill, although the PMS has carried the request out: the console must
// say so. A request that never left is not named.
TEST_F(WaitingAutomate, AKillNamesARequestThatLeftEvenIfItsReplyHasComeAlready) {
    platform::TEvent entered, release;
    const TRequestTicket ticket = Subject->Ticket();
    // Marks the request as having left. Message 2 below draws a ticket without this call, and its
    // kill reports no request on its way.
    ticket.NoteLeaving();
    Subject->Post([&](auto&) {
        entered.Set();
        release.Wait();
    });
    ASSERT_TRUE(entered.Wait(Patience));
    ticket.AssignResponse(Reply("<Booked/>"));

    EXPECT_TRUE(Dispatcher.KillMessage(1).RequestOnItsWay);
    release.Set();
    ASSERT_TRUE(Eventually([&] { return !Subject->IsRunning(); }));  // the events are its until then
    EXPECT_THAT(Journal.Lines("reply"), IsEmpty());

    Append();
    ASSERT_TRUE(Journal.Await("message 2"));
    // The kill has ended Subject, so the automate that took message 2 has to be looked up anew.
    Automate()->Ticket();
    EXPECT_FALSE(Dispatcher.KillMessage(2).RequestOnItsWay);
}

TEST_F(WaitingAutomate, PacketsBeyondItsMemoryAreDroppedUntilItHasCaughtUp) {
    // Three of these texts alone just fit into the memory, so what a packet needs besides its text
    // makes the third one too large. They are pushed within one Do so that none is handled in
    // between. PushPacket returns true for the dropped one too, and the log is where the loss
    // shows.
    const TParameters third{std::string(TAutomate::MaxPacketMemory / 3, 'x')};
    Subject->Do([&](auto& self) {
        for (const char* name : {"1", "2", "3"})
            EXPECT_TRUE(self.PushPacket({name, 0, third}));
    });
    ASSERT_TRUE(Journal.Await("packet 2"));
    EXPECT_TRUE(Log.Has("automate: 3.1 packet queue full, drop packet '3'"));

    Subject->Do([&](auto& self) { self.PushPacket({"4", 0, third}); });
    ASSERT_TRUE(Journal.Await("packet 4"));
    EXPECT_THAT(Journal.Lines("packet"), ElementsAre("packet 1", "packet 2", "packet 4"));
}

TEST_F(WaitingAutomate, AnInterfaceErrorTakesTheMessagesClientOrElseTheFirst) {
    Database.Run("DELETE FROM 'Interface.Clients'");
    Database.InsertRow("Interface.Clients", {4, false});
    Subject->Do([](auto& self) {
        // Message 1 is in hand here, so its client 1 is used although the table lists only client
        // 4. After SetIdle there is no message to ask, and the first listed client steps in.
        self.RaiseInterfaceError("with");
        self.SetIdle();
        self.RaiseInterfaceError("without");
    });
    EXPECT_EQ(Database.Rows("SELECT MessageID,Automate,Client,Command FROM Messages ORDER BY Ref"),
              "1|5|1|<Flags><EM>with</EM></Flags>\n1|5|4|<Flags><EM>without</EM></Flags>");
}

TEST_F(WaitingAutomate, AnExceptionStopsTheProgramAndKeepsTheMessage) {
    Subject->Post([](auto&) { MY_THROW("broken handler"); });
    ASSERT_TRUE(Instance.Requests.Await("fatal exception automate: 3.1 "));
    // Waits before counting, so that a second handling of the message would already be in the
    // journal if there were one.
    AwaitPass();
    EXPECT_EQ(Journal.Lines("message 1").size(), 1u) << "a successor would only fail again";

    Dispatcher.Shutdown();
    EXPECT_TRUE(Log.Has("broken handler"));
    EXPECT_TRUE(Log.Has("shutdown automate:   3.1 (crashed)"));
    EXPECT_EQ(Database.Rows("SELECT Ref FROM Messages"), "1");
}

TEST_F(Automates, AMessageIsNotFinishedByATransactionThatBeganWithoutIt) {
    Script(Number, Kind, FinishAtOnce);
    Activate();
    Dispatcher.LoadAutomate(Number, FirstAutomateClass, Kind);
    Automate()->Do([&](auto& self) {
        // The automate has no message when this Do begins and is given one while it runs. The end
        // of the Do must not count as the end of message 1, whose handler has not run yet; the
        // last line shows that it still does.
        Append();
        ASSERT_TRUE(Eventually([&] { return self.GetMessageRef() != 0; }));
        self.ChangeState("sent", platform::Infinite);
    });
    Automate()->Finish();
    EXPECT_TRUE(Journal.Await("message 1"));
}

TEST_F(Automates, OnlyAPeriodicOneWorksDuringACallFromThePms) {
    Script(Number, Kind, FinishAtOnce);
    Activate();
    const auto periodic = Dispatcher.StartAutomate(
        std::make_unique<TScriptedAutomate>(Dispatcher, TAutomateId{101, 1}, TMessageKind::Special, Journal));
    {
        // While this scope lives, message 1 is assigned to its automate but not handled, whereas
        // the periodic automate goes on with triggers and timeouts. The message is handled once
        // the block ends, so the check for an empty journal has to stay inside.
        const TDispatcher::TRequestScope call(Dispatcher);
        Append();
        ASSERT_TRUE(Eventually([&] { return Automate() && Automate()->GetMessageRef() != 0; }));
        periodic->Trigger();
        ASSERT_TRUE(Journal.Await("process"));
        Automate({101, 1})->Do([](auto& self) { self.SetTimeout(20ms); });
        ASSERT_TRUE(Journal.Await("timeout"));
        EXPECT_THAT(Journal.Lines("message"), IsEmpty());
    }
    EXPECT_TRUE(Journal.Await("message 1"));
}

TEST_F(Automates, AMessageOfAKindItDoesNotTakeIsLeftForNoOneWholeOrNotAtAll) {
    Script(Number, Kind, FinishAtOnce);
    Instance.Config.SetValue("Debug", "MessageException", "0");
    Activate();
    // Parking stores the message anew under automate 99, and the trigger refuses that insert. The
    // original must then stay complete under automate 3 and be tried again.
    Database.Run(
        "CREATE TRIGGER 'refuse parking' BEFORE INSERT ON Messages WHEN NEW.Automate=99 "
        "BEGIN SELECT RAISE(ABORT,'refused'); END");
    const auto messages = [&] { return Database.Rows("SELECT Client,ResNo,MessageID,Automate,Command FROM Messages"); };

    Store.Append({.Kind = TMessageKind::WakeupAdd, .Automate = Number, .Client = 1, .Command = "<F/>", .ResNo = 4711});
    // The second retry proves that at least one whole attempt has failed before the table is
    // compared.
    ASSERT_TRUE(Log.Await("automate: 3.1 change to 'idle state' (retry)", 2));
    EXPECT_EQ(messages(), "1|4711|7|3|<F/>");

    Database.Run("DROP TRIGGER 'refuse parking'");
    EXPECT_TRUE(Eventually([&] { return messages() == "1|4711|7|99|<F/>"; }));
    // The automate is free for the next message.
    Append();
    EXPECT_TRUE(Journal.Await("message"));
}

TEST_F(Automates, TheDispatcherAutomateLogsWhatItSettlesUnlessTheFeatureIsOff) {
    const auto settle = [&](int kind, int change) {
        Store.Append({.Kind = kind, .Automate = 1, .Client = 1, .Command = Concat("<F><UA>", change, "</UA></F>")});
        // Each message has to be settled before the features change, since they are looked at
        // while the program runs and not just at activation.
        ASSERT_TRUE(AwaitEmptyStore());
    };
    Activate();
    settle(TMessageKind::AuthorizationSwitch, 0);
    Instance.Features = TFeatureSet{.AuthorizationSwitch = true}.Pack();
    settle(TMessageKind::AuthorizationSwitch, 1);
    settle(TMessageKind::AuthorizationSwitch, 5);
    settle(TMessageKind::GuestcardChange, 0);

    // The first message came while the feature was off and is settled without a line. For the
    // others the kind and the UA value choose the wording: a switch with 1 is a check-out, one
    // with 5 a data change, and a guestcard change with 0 a key validation.
    EXPECT_THAT(Log.Lines("performed"),
                ElementsAre("automate: 1.1 check-out performed: <F><UA>1</UA></F> authorization switch successful",
                            "automate: 1.1 data change performed: <F><UA>5</UA></F> authorization switch successful",
                            "automate: 1.1 key validation performed: <F><UA>0</UA></F> guestcard change successful"));
    EXPECT_THAT(Instance.Requests.Lines(), ElementsAre("trigger 11114"));
}

}  // namespace
}  // namespace orvan::test
