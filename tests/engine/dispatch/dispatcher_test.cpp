/*
 * Drives the dispatcher from a queued message to the automate that handles it, and checks the
 * settings it reads when it is initialized. Tests register a scripted automate, activate the
 * dispatcher and append messages to the store; the script's steps land in a journal that the test
 * awaits. Scripts and settings are put in place before the activation, since work may begin with
 * it. Automates run beside the test, so most checks wait for a journal line or a dispatcher pass
 * first.
 */
#include "engine/dispatch/dispatcher.h"

#include "base/exception.h"
#include "support/scripted_automate.h"

namespace orvan::test {
namespace {

using testing::ElementsAre;
using testing::IsEmpty;

using Registry = TEngineTest;
using SendPath = TEngineTest;
using DispatcherSettings = TEngineTest;

class Balancer : public TEngineTest {
protected:
    static constexpr int Pos = TAutomateNumber::PosPosting;

    // The default step keeps the automate occupied for an hour, so a posting stays in its hands
    // until the test finishes it. The threshold is set to 2 postings in either mode.
    void Start(
        bool enabled, TScriptedAutomate::TStep onMessage = [](auto& self) { self.Delay(1h); }) {
        Instance.Config.SetValue("LoadBalancer", "Enabled", enabled ? "1" : "0");
        Instance.Config.SetValue("LoadBalancer", "PosPostings", "2");
        Script(Pos, TMessageKind::PosPosting, std::move(onMessage));
        Activate();
    }

    // Leaves the automate class open, so that the dispatcher chooses it. The command names the
    // queue, which makes the order of handling readable from the journal.
    void Post(int queueClient) {
        Store.Append({.Kind = TMessageKind::PosPosting,
                      .Automate = Pos,
                      .AutomateClass = AnyAutomateClass,
                      .Client = 1,
                      .QueueClient = queueClient,
                      .Command = Concat("<q", queueClient, "/>")});
    }

    std::vector<int> Classes() {
        std::vector<int> classes;
        for (const auto& automate : Dispatcher.GetAutomates()) {
            if (automate->AutomateNumber == Pos)
                classes.push_back(automate->AutomateClass);
        }
        return classes;
    }
};

TEST_F(Registry, AnAutomateIsBuiltOnceAndOnlyWhileTheInstanceRuns) {
    Script(Number, Kind);
    // A registered factory is not enough: before the initialization nothing is built, and the
    // count of -1 tells this state from an empty registry.
    EXPECT_EQ(Dispatcher.LoadAutomate(Number, 1, Kind), nullptr);
    EXPECT_EQ(Dispatcher.GetAutomateCount(), -1);

    Dispatcher.Initialize();
    const auto first = Dispatcher.LoadAutomate(Number, AnyAutomateClass, Kind);
    ASSERT_NE(first, nullptr);
    // Asking for any class has built 3.1, so asking for class 1 finds the same automate, and the
    // log shows a single load.
    EXPECT_EQ(Dispatcher.LoadAutomate(Number, 1, Kind), first);
    EXPECT_THAT(Log.Lines("on demand"),
                ElementsAre(testing::MatchesRegex(R"(automate: 3\.1 load on demand \(pid:0x[0-9A-F]{6,}\))")));
    EXPECT_EQ(Dispatcher.LoadAutomate(8, 1, Kind), nullptr);

    // Builds 3.1 whatever class is asked for, so it collides with the automate already registered.
    const auto twin = [&](TDispatcher& dispatcher, int) {
        return std::make_unique<TScriptedAutomate>(dispatcher, first->GetId(), Kind, Journal);
    };
    // Starting a second automate under a taken id throws, whereas loading one, as below, gives
    // back the automate that holds the id.
    EXPECT_THROW(Dispatcher.StartAutomate(twin(Dispatcher, 1)), TMyException);
    Dispatcher.RegisterFactory(Number, twin);
    EXPECT_EQ(Dispatcher.LoadAutomate(Number, 7, Kind), first) << "it takes class 1 whatever is asked";

    Instance.Stopping = true;
    EXPECT_EQ(Dispatcher.LoadAutomate(TAutomateNumber::Dispatcher, 1, 0), nullptr);
}

TEST_F(Registry, AnAutomateThatCouldNotReadItsSettingsIsBuiltAgain) {
    const TShortWaits shortWaits(100);
    // Shared with the factory, which the dispatcher may keep beyond the end of this test body.
    const auto builds = std::make_shared<std::atomic<int>>(0);
    Dispatcher.RegisterFactory(Number, [this, builds](TDispatcher& dispatcher, int) {
        if (++*builds == 1) {
            // The blob of 2,000,000,000 bytes exceeds SQLite's default limit, so the read fails
            // while the first automate is being built. That automate is not used, and the message
            // is handled by the second build.
            EXPECT_FALSE(Database.Read("SELECT zeroblob(2000000000)").Ok());
        }
        return std::make_unique<TScriptedAutomate>(dispatcher, TAutomateId{Number, 1}, Kind, Journal);
    });
    Activate();
    Append();
    ASSERT_TRUE(Journal.Await("message"));
    EXPECT_EQ(*builds, 2);
}

TEST_F(Registry, AFailedInitializationCanBeRepeated) {
    Database.Close();
    EXPECT_THROW(Dispatcher.Initialize(), TMyException);
    // A failed initialization leaves the count at -1, as if none had been tried, so the next one
    // starts afresh.
    EXPECT_EQ(Dispatcher.GetAutomateCount(), -1);
    ASSERT_TRUE(Database.Open());
    Activate();
    AwaitPass();
}

TEST_F(Registry, TheMessageOfARemovedAutomatePassesOnWithItsStoredCommand) {
    Script(Number, Kind, [](auto& self) { self.Delay(1h); });
    Activate();
    Append("<F/>");
    ASSERT_TRUE(Journal.Await("message"));
    const auto first = Automate();
    // The command is stored before the removal, because the next automate gets it from the store:
    // it receives the TN field although the message was appended as an empty F element.
    first->Do([](auto& self) {
        self.BufferedCommand.Add("TN", "42");
        EXPECT_TRUE(self.StoreCommand());
    });

    Dispatcher.RemoveAutomate(first);
    EXPECT_FALSE(first->IsRunning());
    // The test's pointer keeps the removed automate alive, but it takes no more packets.
    EXPECT_FALSE(first->PushPacket({"late"}));
    ASSERT_TRUE(Journal.Await("message", 2));
    EXPECT_THAT(Journal.Lines(), ElementsAre("message 1 <F/>", "message 1 <F><TN>42</TN></F>"));
}

TEST_F(Registry, KillingAMessageRemovesItsHolderAndLetsTheQueueGoOn) {
    Script(Number, Kind, [](auto& self) { self.Delay(1h); });
    Activate();
    Append();
    Append();
    ASSERT_TRUE(Journal.Await("message"));

    // No message has the number 0, so there is no holder to report and the running automate is
    // left alone.
    EXPECT_EQ(Dispatcher.KillMessage(0).Holder, std::nullopt);
    // The killed message does not come back: the next journal line belongs to message 2, unlike
    // after a mere removal of the automate.
    EXPECT_EQ(Dispatcher.KillMessage(1).Holder, (TAutomateId{Number, 1}));
    ASSERT_TRUE(Journal.Await("message", 2));
    EXPECT_THAT(Journal.Lines(), ElementsAre("message 1 ", "message 2 "));
}

TEST_F(Registry, AShutdownWaitsBrieflyForAnAnswerAndKeepsAnUnansweredMessage) {
    Script(Number, Kind);
    Activate();
    Append();
    // Class 2 gives this message an automate of its own, 3.2, so both messages are in work when
    // the shutdown begins.
    Store.Append({.Kind = Kind, .Automate = Number, .AutomateClass = 2, .Client = 1});
    Dispatcher.LoadAutomate(TAutomateNumber::Dispatcher, 1, 0);
    ASSERT_TRUE(Journal.Await("message", 2));

    // The first is answered just as it is asked to end.
    const TRequestTicket ticket = Automate()->Ticket();
    // The step sleeps until the automate is told to end and answers then, so the answer falls into
    // the short wait of the shutdown.
    Automate()->Post([ticket](auto& self) {
        self.GetTerminateEvent().Wait();
        ticket.AssignResponse(XSOAP("<s:Envelope><s:Body><Booked/></s:Body></s:Envelope>"));
    });
    Dispatcher.Shutdown();

    // The answered message has left the store, while the unanswered one is kept. The log shows the
    // dispatcher's own automate, 1.1, going last.
    EXPECT_EQ(Database.Rows("SELECT Ref FROM Messages"), "2");
    EXPECT_THAT(Log.Lines("shutdown automate"),
                ElementsAre("shutdown automate:   3.2 (busy)", "shutdown automate:   3.1 (busy)",
                            testing::StartsWith("shutdown automate:   1.1 (")));
}

TEST_F(Registry, OnlyAutomatesWhoseIdleTimeHasRunOutAreShutDown) {
    Script(Number, Kind, [](TScriptedAutomate& self) {
        // Both automates become idle, but just 3.1 can run out of idle time during the test.
        self.IdleTimeout = self.AutomateClass == 1 ? 1ms : 1h;
        self.SetIdle();
    });
    Activate();
    Dispatcher.StartAutomate(
        std::make_unique<TScriptedAutomate>(Dispatcher, TAutomateId{101, 1}, TMessageKind::Special, Journal));
    Append();
    Store.Append({.Kind = Kind, .Automate = Number, .AutomateClass = 2, .Client = 1});
    ASSERT_TRUE(AwaitEmptyStore());
    ASSERT_TRUE(Instance.Requests.Await("trigger 11112"));
    ASSERT_TRUE(Eventually([&] { return Automate()->IsIdleExpired(); }));
    {
        // While a request scope is open, no automate is taken away: all three stay and the
        // shutdown is scheduled for later. Once the scope has closed, the same call ends 3.1.
        const TDispatcher::TRequestScope call(Dispatcher);
        Dispatcher.ShutdownIdleAutomates();
        EXPECT_EQ(Dispatcher.GetAutomateCount(), 3);
        EXPECT_TRUE(Instance.IsScheduled("_shutdown_idle_automates"));
    }
    Dispatcher.ShutdownIdleAutomates();
    EXPECT_THAT(Log.Lines("bored"), ElementsAre("shutdown automate:   3.1 (bored)"));

    Append();
    EXPECT_TRUE(Journal.Await("message 3")) << "new work builds a new automate";
}

TEST_F(Balancer, SwitchedOffItUsesOneAutomateAndGivesEveryQueueItsTurn) {
    Start(false);
    for (const int queue : {1, 1, 2, 2, 3, 3})
        Post(queue);
    for (size_t count = 1; count <= 6; ++count) {
        ASSERT_TRUE(Journal.Await("<q", count));
        AwaitPass();
        // The automate holds its posting until it is finished here, so each round hands out
        // exactly the next one.
        Automate({Pos, 1})->Finish();
    }
    EXPECT_THAT(Classes(), ElementsAre(1));
    std::string order;
    for (const xstring line : Journal.Lines("<q"))
        order += line.After("<q").front();
    // Two postings for each of three queues come out as 1, 2, 3, 1, 2, 3 and not in the order 1,
    // 1, 2, 2, 3, 3 in which they were stored.
    EXPECT_EQ(order, "123123");
}

TEST_F(Balancer, AboveItsThresholdItBuildsUpToTenAutomatesWithTheLowestFreeClasses) {
    Start(true);
    // Two postings reach the threshold of 2 without exceeding it, so one automate has to do.
    Post(1);
    Post(2);
    AwaitPass();
    EXPECT_THAT(Classes(), ElementsAre(1));

    // Twelve postings in twelve queues would keep twelve automates busy, but the number stops at
    // ten.
    for (int queue = 3; queue <= 12; ++queue)
        Post(queue);
    AwaitPass();
    const std::vector<int> all = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
    EXPECT_EQ(Classes(), all);

    // Removing class 2 leaves a gap below 10, and the replacement takes the 2 rather than 11.
    Dispatcher.RemoveAutomate(Automate({Pos, 2}));
    AwaitPass();
    EXPECT_EQ(Classes(), all);
    EXPECT_THAT(Instance.Requests.Lines("fatal"), IsEmpty());
}

TEST_F(Balancer, ItSwitchesOffWhenOneAutomateIsLeft) {
    Start(true);
    // Three postings exceed the threshold, yet two queues lead to two automates, since the second
    // posting of queue 1 waits behind the first.
    for (const int queue : {1, 1, 2})
        Post(queue);
    ASSERT_TRUE(Journal.Await("<q", 2));
    // The short idle time lets class 2 expire, which leaves class 1 alone and ends the balancing.
    Automate({Pos, 2})->Do([](auto& self) {
        self.IdleTimeout = 1ms;
        self.SetIdle();
    });
    ASSERT_TRUE(Eventually([&] { return Automate({Pos, 2})->IsIdleExpired(); }));
    Dispatcher.ShutdownIdleAutomates();
    EXPECT_THAT(Log.Lines("balancer"), ElementsAre("dispatcher: enable 'pos/guest postings' load balancer",
                                                   "dispatcher: disable 'pos/guest postings' load balancer"));
}

// With no server known, SendRequest fails and the automate is parked. Detecting server 2 does not
// concern it; detecting server 1 runs its step for message 1 again, which fails and parks it once
// more.
TEST_F(SendPath, AnAutomateThatCannotSendWaitsForItsOwnServer) {
    Script(Number, Kind, [](auto& self) {
        self.BeginRequest("ValidResNo");
        self.AddField("ResNo", 7);
        EXPECT_FALSE(self.SendRequest("sent"));
    });
    Activate();
    Append();
    ASSERT_TRUE(Eventually([&] { return Dispatcher.HasWaitingAutomates(); }));
    EXPECT_TRUE(Log.Has("dispatcher: outgoing packet <ValidResNo><ResNo>7</ResNo></ValidResNo> for automate: 3.1"));

    Dispatcher.OnServerIdDetected(2);
    EXPECT_FALSE(Log.Has("notify automate"));
    Dispatcher.OnServerIdDetected(1);
    ASSERT_TRUE(Journal.Await("message 1", 2));
    ASSERT_TRUE(Eventually([&] { return Dispatcher.HasWaitingAutomates(); }));
    EXPECT_THAT(Dispatcher.GetWaitingAutomates(), ElementsAre(TAutomateId{Number, 1}));

    // Finishing the message also takes the automate off the waiting list, so no later detection
    // wakes it.
    Automate()->Finish();
    EXPECT_FALSE(Dispatcher.HasWaitingAutomates());
}

TEST_F(SendPath, ADetectionWakesOnlyItsOwnServersAutomatesAndNoneThatParksJustAfterItIsMissed) {
    Script(Number, Kind);
    Activate();
    Append();
    ASSERT_TRUE(Journal.Await("message 1"));
    TWaitingAutomates waiting;

    // The count is read before parking, as a sender would read it before its attempt, and tells
    // Park whether a detection has come since.
    const uint64_t before = waiting.GetDetections();
    waiting.Park(Automate()->Ticket(), FunctionServerClient, before);
    EXPECT_THAT(waiting.Release(3), IsEmpty());
    EXPECT_THAT(waiting.List(), ElementsAre(TAutomateId{Number, 1}));
    EXPECT_EQ(waiting.Release(FunctionServerClient).size(), 1u);

    // Uses the old count although a release has happened in between. Instead of being parked the
    // automate is woken at once, and its message appears a second time; otherwise it would wait
    // for a detection that is already over.
    waiting.Park(Automate()->Ticket(), 1, before);
    EXPECT_TRUE(Journal.Await("message 1", 2));
    Automate()->Finish();
}

TEST_F(DispatcherSettings, AnUnknownEncodingIsCorrectedAndIgnoreMeansNone) {
    Instance.Config.SetValue("Config", "VantorCharacterEncoding", "ignore");
    Instance.Config.SetValue("Config", "SystemCharacterEncoding", "Klingon");
    Dispatcher.Initialize();
    // 'ignore' is a valid choice that ends as an empty name and is not logged. The unknown name is
    // replaced and also corrected in the stored configuration.
    EXPECT_EQ(Dispatcher.GetVantorEncoding(), "");
    EXPECT_EQ(Dispatcher.GetSystemEncoding(), "CP1252");
    EXPECT_EQ(Instance.Config.GetText("Config", "SystemCharacterEncoding"), "CP1252");
    EXPECT_THAT(Log.Lines("encoding"),
                ElementsAre("dispatcher: system encoding 'Klingon' not supported, fallback to 'CP1252'"));
}

TEST_F(DispatcherSettings, CommandFlagsFollowTheSupportedDisabledAndUserDefinedCodes) {
    TCommandFlags& flags = Dispatcher.GetCommandFlags();
    Instance.Config.SetValue("Config", "DisabledFlags", "pr|ad");
    // PR is dropped by the lower-case 'pr' in the disabled list, while AD stays. A plus sign marks
    // FN and PT; the +LN at the end comes too late, because LN is registered by then.
    flags.RegisterFlags("LN,+FN,PR,AD,+PT,A,XX,UDF_,udf_x,UDF_Old,UDF_Kept,+LN");
    Database.Run(
        "INSERT INTO 'Mappings.UserDefinedFields' (Source,Target,Type,Active) "
        "VALUES ('UDF_Kept','a',0,1),('UDF_New','b',0,1),('UDF_Off','c',0,0)");
    // Brings the user-defined codes in line with the active mappings: UDF_Old has none and goes,
    // UDF_Kept stays, UDF_New is added, and the inactive UDF_Off is left out.
    flags.RefreshUdfFlags();

    EXPECT_EQ(Join(flags.GetRegisteredFlags(), ","), "A,AD,FN,LN,PT,UDF_Kept,UDF_New");
    EXPECT_EQ(Join(flags.GetPlusFlags(), ","), "FN,PT");
    EXPECT_THAT(Log.Lines("configured flag"),
                ElementsAre("configured flag 'XX' not supported", "configured flag 'UDF_' not supported",
                            "configured flag 'udf_x' not supported", "configured flag 'LN' already registered"));
    EXPECT_EQ(TCommandFlags::GetFlagTestValue("RR"), "Room Rate only");
    EXPECT_THAT(TCommandFlags::GetFlagTestValue("AR"), testing::MatchesRegex("2[0-9]{7}1200"));
}

TEST_F(DispatcherSettings, ABlockedTargetIsReportedOnceAndReleasedByKindOrByActivation) {
    TBlockedPostings& blocked = Dispatcher.GetBlockedPostings();
    EXPECT_TRUE(blocked.BlockPosting(TTargetKind::Target, 17));
    // False means that the target was already blocked, so a caller can report a block once. The
    // kind is part of the key, which is why 17 can be blocked again as a payment.
    EXPECT_FALSE(blocked.BlockPosting(TTargetKind::Target, 17));
    EXPECT_TRUE(blocked.BlockPosting(TTargetKind::Payment, 17));

    blocked.ClearBlockedPostings(TTargetKind::Target);
    EXPECT_FALSE(blocked.IsPostingBlocked(TTargetKind::Target, 17));
    EXPECT_TRUE(blocked.IsPostingBlocked(TTargetKind::Payment, 17));
    Dispatcher.Initialize();
    EXPECT_FALSE(blocked.IsPostingBlocked(TTargetKind::Payment, 17));
}

TEST_F(DispatcherSettings, ThePmsVersionIsComparedAsTwoNumbers) {
    Instance.Config.SetValue("System", "VantorVersion", "19.520.3");
    EXPECT_TRUE(Instance.VantorVersionAtLeast(19, 520));
    EXPECT_TRUE(Instance.VantorVersionAtLeast(18, 999));
    // 520 is greater than 60 as a number, although as text it would sort before it. The third
    // part, 3, has no bearing on the result.
    EXPECT_TRUE(Instance.VantorVersionAtLeast(19, 60));
    EXPECT_FALSE(Instance.VantorVersionAtLeast(19, 548));
}

}  // namespace
}  // namespace orvan::test
