/*
 * Checks how messages get from an append through the database table and the queues in memory to
 * scripted automates, and how their rows go away again. An append stores a row, an open gate lets
 * the head of a queue go to an automate, the automate's script writes to the journal, and
 * finishing deletes the row and brings up the next. The tests disturb this path by refusing
 * writes, renaming tables or columns, pausing, reloading and shutting down. They then compare the
 * rows, the counts in memory, the journal and the log, which may differ for a while:
 * CountActiveOrders reads the table, GetMessageOrders answers from memory.
 */
#include "engine/store/messages.h"

#include <thread>

#include "base/exception.h"
#include "model/posting_records.h"
#include "support/read_value.h"
#include "support/scripted_automate.h"

namespace orvan::test {
namespace {

using testing::ElementsAre;
using testing::IsEmpty;

using Messages = TEngineTest;
using Delivery = TEngineTest;

// The postings differ in nothing but their command, so the journal shows their order by it.
std::vector<TPostingMessage> Receipt(std::initializer_list<const char*> commands) {
    std::vector<TPostingMessage> postings;
    for (const char* command : commands) {
        postings.push_back({.MessageID = TMessageKind::PosPosting,
                            .Client = 1,
                            .Automate = TAutomateNumber::PosPosting,
                            .Command = command});
    }
    return postings;
}

TEST_F(Messages, AFollowUpIsStoredWithItsOriginsDataAndLogged) {
    Dispatcher.Initialize();
    const TMessage origin{.Ref = 77, .Client = 2, .QueueClient = 3, .ResNo = -2, .Flags = "<F/>"};
    // Client, queue client, ResNo and flags come from the origin; kind, automate, class and
    // command come from the arguments. The log prints ResNo unsigned, so -2 appears as 4294967294,
    // and names the origin's Ref as #77.
    Store.AppendFollowUp(TMessageKind::KivError, 5, 1, origin, XXML("<C>key</C>"));
    Store.Append({.Kind = 41, .Automate = 9, .Client = 1});

    EXPECT_EQ(Database.Rows("SELECT MessageType,Automate,Client,QueueClient,Command,Flags FROM Messages"),
              "KIV error message|5|2|3|<C>key</C>|<F/>\n|9|1|0||");
    EXPECT_THAT(
        Log.Lines("database: "),
        ElementsAre("database: ref: 1 stored 'KIV error message' resno: 4294967294 client: 2 automate: 5.1 #77",
                    "database: ref: 1 <C>key</C>", "database: ref: 2 stored '' resno: 0 client: 1 automate: 9.1",
                    "database: ref: 2 without command flags"));
}

TEST_F(Messages, AFailedAppendThrowsUnlessThatIsSwitchedOff) {
    EXPECT_THROW(Append(), TMyException) << "the store is closed";
    Dispatcher.Initialize();
    EXPECT_THROW(Store.Append({.Kind = 20, .Automate = 32, .AutomateClass = AnyAutomateClass}), TMyException);
    Database.RefuseWrites("INSERT", "Messages");
    EXPECT_THROW(Append(), TMyException);
    EXPECT_TRUE(Log.Has("database: message append failed - refused"));

    // The refusal of inserts set up above is still in force after the new start. With the
    // exception switched off, the same failure gives Ref 0 and leaves the counts alone.
    Dispatcher.Shutdown();
    Instance.Config.SetValue("Debug", "MessageException", "0");
    Dispatcher.Initialize();
    EXPECT_EQ(Append(), 0u);
    EXPECT_EQ(Store.GetMessageOrders(0), 0);

    // Then whoever follows up on a message tells of what is lost.
    Dispatcher.Shutdown();
    EXPECT_EQ(Append(), 0u) << "the store is closed";
    const TMessage origin{.Ref = 7, .Automate = Number, .Client = 1, .MessageID = Kind};
    Store.AppendFollowUp(TMessageKind::KivError, TAutomateNumber::KivErrorMessage, 1, origin,
                         XXML("<F><EM>x</EM></F>"));
    EXPECT_TRUE(Log.Has("database: message lost: 'KIV error message' for automate: 5.1 #7 <F><EM>x</EM></F>"));
}

TEST_F(Messages, ReportsThatCannotBeStoredWaitInTheLogAndInOrderAndAreStoredOnce) {
    Dispatcher.Initialize();
    const auto report = [&](const char* command) {
        Store.Report({.Kind = 41, .Automate = 9, .Client = 1, .Command = command});
    };
    Database.RefuseWrites("INSERT", "Messages");
    report("<a/>");
    report("<b/>");
    EXPECT_EQ(Store.CountWaitingReports(), 2u);
    EXPECT_TRUE(Log.Has("database: report waits: <a/>"));
    EXPECT_TRUE(Log.Has("database: report waits: <b/>"));
    // Two reports wait, but they make up one entry in the list of troubles.
    EXPECT_EQ(Dispatcher.GetReceiptTroubles().List().size(), 1u);

    Database.AllowWrites("INSERT", "Messages");
    // The first report that can be stored takes the waiting ones along ahead of itself, so their
    // Refs keep the order in which they were reported.
    report("<c/>");
    EXPECT_EQ(Store.CountWaitingReports(), 0u);
    EXPECT_EQ(Database.Rows("SELECT Command FROM Messages ORDER BY Ref"), "<a/>\n<b/>\n<c/>");
    EXPECT_THAT(Dispatcher.GetReceiptTroubles().List(), IsEmpty());
}

TEST_F(Messages, AReceiptAndItsValueAreStoredWholeOrNotAtAll) {
    Script(TAutomateNumber::PosPosting, TMessageKind::PosPosting, FinishAtOnce);
    Activate();
    const auto receipt = Receipt({"<a/>", "<b/>", "<c/>"});
    const TInternalValue value{"Last", "7"};

    // The first fault hits the third insert, when two rows are already written; the second hits
    // the value, after the whole receipt. Both must roll back everything.
    for (const char* fault :
         {"BEFORE INSERT ON Messages WHEN NEW.Command='<c/>'", "BEFORE INSERT ON 'Interface.Config'"}) {
        Database.Run(Concat("CREATE TRIGGER fault ", fault, " BEGIN SELECT RAISE(ABORT,'refused'); END"));
        EXPECT_FALSE(Store.AppendList(receipt, value)) << fault;
        EXPECT_TRUE(Eventually([&] { return Store.IsQueueEmpty(); }));
        EXPECT_EQ(Store.GetMessageOrders(0) + Ok(Store.CountActiveOrders()), 0);
        EXPECT_FALSE(Ok(Instance.Config.HasValue("~", "Last")));
        Database.Run("DROP TRIGGER fault");
    }
    // Even the two rows that went in before the fault are not logged, so a line with "stored"
    // stands for a committed row.
    EXPECT_FALSE(Log.Has(" stored "));

    EXPECT_TRUE(Store.AppendList(receipt, value));
    ASSERT_TRUE(AwaitEmptyStore());
    // The Refs begin at 1 although inserts were tried before: SQLite takes back the autoincrement
    // counter together with the transaction.
    EXPECT_THAT(Journal.Lines(), ElementsAre("message 1 <a/>", "message 2 <b/>", "message 3 <c/>"));
    EXPECT_EQ(Instance.Config.GetText("~", "Last"), "7");
}

TEST_F(Messages, AnExceptionUndoesWhatATransactionHasAppended) {
    Dispatcher.Initialize();
    const auto work = [&] {
        Append();
        EXPECT_EQ(Store.GetMessageOrders(Kind), 0) << "not yet committed";
        throw std::runtime_error("late");
    };
    EXPECT_THROW(std::ignore = Store.Transact(work), std::runtime_error);
    EXPECT_EQ(Ok(Store.CountActiveOrders()), 0);
    EXPECT_TRUE(Store.IsQueueEmpty());
}

TEST_F(Messages, DeletingAWaitingMessageWithdrawsItAndBringsUpTheNext) {
    Script(Number, Kind);
    Dispatcher.Initialize();
    const uint32_t head = Append();
    Append();
    const uint32_t third = Append();
    Append();
    EXPECT_TRUE(Store.DeleteMessage(head, NoAutomateClass));
    // This one is in the middle of the queue, not at its head. After message 2 the queue must go
    // straight on to message 4.
    EXPECT_TRUE(Store.DeleteMessage(third, NoAutomateClass));
    EXPECT_EQ(Store.GetMessageOrders(Kind), 2);
    EXPECT_EQ(Store.GetLastFinishedRef(), third);

    Store.OpenGate();
    ASSERT_TRUE(Journal.Await("message"));
    Automate()->Finish();
    ASSERT_TRUE(Journal.Await("message", 2));
    EXPECT_THAT(Journal.Lines(), ElementsAre("message 2 ", "message 4 "));
}

TEST_F(Messages, DeletedRowsAreWithdrawnUnlessAnAutomateHoldsThem) {
    Script(Number, Kind);
    Dispatcher.Initialize();
    for (int i = 0; i < 5; ++i)
        Append();
    // The deletion runs inside WithdrawMessages, so that the queues in memory are brought into
    // line with the table: of five messages three remain.
    Store.WithdrawMessages([&] { Database.Run("DELETE FROM Messages WHERE Ref IN (1,2)"); });
    EXPECT_EQ(Store.GetMessageOrders(Kind), 3);

    Store.OpenGate();
    ASSERT_TRUE(Journal.Await("message"));
    // Message 3 is with the automate and message 4 waits. Only 4 is withdrawn, which leaves 3 and
    // 5 in the count.
    Store.WithdrawMessages([&] { Database.Run("DELETE FROM Messages WHERE Ref IN (3,4)"); });
    EXPECT_EQ(Store.GetMessageOrders(Kind), 2) << "the one in work counts until it is finished";
    Automate()->Finish();
    ASSERT_TRUE(Journal.Await("message", 2));
    EXPECT_THAT(Journal.Lines(), ElementsAre("message 3 ", "message 5 "));
    EXPECT_EQ(Store.GetMessageOrders(Kind), 1);
}

TEST_F(Messages, AMessageWhoseRowCannotBeFinishedIsNotCarriedOutAgain) {
    const TShortWaits shortWaits(100);
    Script(Number, Kind, FinishAtOnce);
    Dispatcher.Initialize();
    Append();
    Append();
    Database.RefuseWrites("DELETE", "Messages");
    EXPECT_FALSE(Store.DeleteMessage(1, NoAutomateClass));

    Store.OpenGate();
    ASSERT_TRUE(AwaitEmptyStore());
    EXPECT_THAT(Journal.Lines(), ElementsAre("message 1 ", "message 2 "));
    EXPECT_TRUE(Log.Has("database: ref: 2 deleted by automate: 3.1 failed - refused"));

    // An empty change still makes the store look at the table, where both rows remain. They must
    // not be queued again, since both messages have been carried out.
    Store.WithdrawMessages([] {});
    EXPECT_TRUE(Eventually([&] { return Store.IsQueueEmpty(); }));
    // Once deletes are possible again, the store removes the leftover rows by itself, without
    // another call from here.
    Database.Run("DROP TRIGGER 'refuse DELETE Messages'");
    EXPECT_TRUE(Eventually([&] { return Ok(Store.CountActiveOrders()) == 0; })) << "or it comes again after a restart";
    EXPECT_THAT(Journal.Lines(), ElementsAre("message 1 ", "message 2 "));
}

TEST_F(Messages, AMessageWhoseRowCannotBeFinishedStaysCarriedOutThroughAReloadAndAReactivation) {
    const TShortWaits shortWaits(100);
    Script(Number, Kind, FinishAtOnce);
    Activate();
    Database.RefuseWrites("DELETE", "Messages");
    Append("<a/>");
    ASSERT_TRUE(Log.Await("database: ref: 1 deleted by automate: 3.1 failed - refused"));

    // Each next message goes to the same automate from a later slot, so it comes after a redelivery of the first.
    EXPECT_TRUE(Store.Reload());  // as an import does: the table may have new rows, and each Ref names its old one
    Append("<reloaded/>", 1);
    ASSERT_TRUE(Journal.Await("<reloaded/>"));
    // That message 1 has been carried out must be remembered beyond the deactivation, because its
    // row is still in the table when the store is opened again.
    Dispatcher.Shutdown();
    Activate();
    Append("<reactivated/>", 2);
    ASSERT_TRUE(Journal.Await("<reactivated/>"));

    Database.Run("DROP TRIGGER 'refuse DELETE Messages'");
    EXPECT_TRUE(Eventually([&] { return Ok(Store.CountActiveOrders()) == 0; }));
    EXPECT_THAT(Journal.Lines(), ElementsAre("message 1 <a/>", "message 2 <reloaded/>", "message 3 <reactivated/>"));
    EXPECT_EQ(Store.GetMessageOrders(0), 0);
}

TEST_F(Messages, AQueueThatCannotBeReadGoesOnLaterAndIsNotOvertaken) {
    const TShortWaits shortWaits(100);
    Script(Number, Kind);
    Activate();
    const auto finishWhenAssigned = [&](const char* command) {
        ASSERT_TRUE(Journal.Await(command));
        Automate()->Finish();
    };
    // The store lock keeps the next try away until the newcomer is stored.
    const auto whileUnreadable = [&](const std::function<void()>& step, const char* newcomer) {
        const scope_lock lock(Store);
        // With the column renamed, reading the queue fails. The name must be back before the
        // newcomer is appended, and both happen under the one lock, so no retry can slip in
        // between.
        Database.Run("ALTER TABLE Messages RENAME COLUMN QueueClient TO Hidden");
        step();
        Database.Run("ALTER TABLE Messages RENAME COLUMN Hidden TO QueueClient");
        Append(newcomer);
    };

    Append("<a/>");
    Append("<b/>");
    ASSERT_TRUE(Journal.Await("<a/>"));
    // Finishing <a/> makes the store look for the next message while the table is unreadable. <b/>
    // is then not yet in memory when <c/> is stored behind it, and <c/> must not go first.
    Automate()->Do([&](TScriptedAutomate& self) { whileUnreadable([&] { self.SetIdle(); }, "<c/>"); });
    ASSERT_TRUE(Journal.Await("<b/>"));

    Store.CloseGate();
    Automate()->Finish();
    // Reload reports success although the queue could not be read; the reading is made up for
    // later. The two failures logged in this test come from this step and the one above.
    whileUnreadable([&] { EXPECT_TRUE(Store.Reload()); }, "<d/>");
    Store.OpenGate();
    finishWhenAssigned("<c/>");
    finishWhenAssigned("<d/>");

    EXPECT_THAT(Journal.Lines(), ElementsAre("message 1 <a/>", "message 2 <b/>", "message 3 <c/>", "message 4 <d/>"));
    EXPECT_EQ(Log.Lines("reading the messages failed - no such column").size(), 2u);
    EXPECT_EQ(Store.GetMessageOrders(0), 0);
}

TEST_F(Messages, CountsThatCannotBeReadKeepTheLastOnesUntilTheyCanBeCountedAgain) {
    const TShortWaits shortWaits(100);
    Dispatcher.Initialize();
    Append("<a/>");
    Append("<b/>", 1);
    // The definition is kept so that the view can be created again below exactly as it was.
    const std::string countsView = Database.Rows("SELECT sql FROM sqlite_master WHERE name='Messages.List'");
    Database.Run("DROP VIEW 'Messages.List'");

    EXPECT_TRUE(Store.Reload());
    EXPECT_EQ(Store.GetMessageOrders(0), 2) << "not 0";
    EXPECT_EQ(Store.GetMessageOrders(Kind), 2);
    EXPECT_EQ(Log.Lines("database: counting the messages failed - no such table").size(), 1u);

    // SQLite carries the renaming of a table into views that name it. Such a view would follow the
    // table to its new name and go on delivering rows.
    Database.Run("DROP VIEW 'Messages.QueueHeads'");
    Database.Run("ALTER TABLE Messages RENAME TO Kept");
    EXPECT_FALSE(Store.CountActiveOrders().Ok()) << "a count that cannot be read is not 0";
    EXPECT_FALSE(Store.ExistsMessage(Kind).Ok()) << "nor is it none";
    EXPECT_FALSE(Store.GetNextMessage({.Ref = 1, .Automate = Number, .AutomateClass = 1, .MessageID = Kind}).Ok());
    Database.Run("ALTER TABLE Kept RENAME TO Messages");

    Database.Run(countsView);
    // The row is deleted behind the store's back, so a count of 1 can come from a new count alone
    // and not from the 2 that was kept.
    Database.Run("DELETE FROM Messages WHERE Command='<b/>'");
    EXPECT_TRUE(Eventually([&] { return Store.GetMessageOrders(0) == 1; })) << "counted again";
}

TEST_F(Messages, ATimedMessageBecomesDueOnceEvenIfTheFirstTryFails) {
    const TShortWaits shortWaits(1000);
    Instance.Config.SetValue("Debug", "MessageHistory", "1");
    Script(Number, Kind, FinishAtOnce);
    Activate();
    // When a timed message falls due, a new row is appended and the old one is finished in one
    // transaction. Refusing updates makes that fail as a whole, so one order is left, not two.
    Database.RefuseWrites("UPDATE", "Messages");
    Store.Append({.Kind = Kind, .Automate = Number, .Client = 1, .Command = "<t/>", .ExecuteTime = xtime(true, 60)});

    ASSERT_TRUE(Log.Await("message append failed - refused"));
    EXPECT_EQ(Ok(Store.CountActiveOrders()), 1);
    EXPECT_THAT(Journal.Lines(), IsEmpty());

    Database.Run("DROP TRIGGER 'refuse UPDATE Messages'");
    ASSERT_TRUE(
        Eventually([&] { return Ok(Store.CountActiveOrders()) == 0 && !Instance.IsScheduled("_timed_message"); }));
    // The due message is a new one, Ref 2, with the timed one as its origin (#1). The failed try
    // has used up no Ref.
    EXPECT_THAT(Journal.Lines(), ElementsAre("message 2 <t/>"));
    EXPECT_TRUE(Log.Has("automate: 3.1 #1"));

    Dispatcher.Shutdown();
    // The history holds the timed message and the one that was made from it.
    EXPECT_EQ(Database.Rows("SELECT count(*) FROM 'history.messages'"), "2");
}

TEST_F(Messages, ClearingRemovesTheHolderOfABalancedMessageToo) {
    Script(TAutomateNumber::PosPosting, TMessageKind::PosPosting, [](auto& self) { self.Delay(1h); });
    Activate();
    ASSERT_TRUE(Store.AppendList(Receipt({"<a/>", "<b/>"})));
    ASSERT_TRUE(Journal.Await("<a/>"));

    Dispatcher.ClearMessages();
    EXPECT_EQ(Dispatcher.GetAutomateCount(), 0);
    EXPECT_EQ(Store.GetMessageOrders(0) + Ok(Store.CountActiveOrders()), 0);

    // The new message gets Ref 3, so clearing does not restart the numbering, and no trace of the
    // removed holder blocks its delivery.
    ASSERT_TRUE(Store.AppendList(Receipt({"<c/>"})));
    ASSERT_TRUE(Journal.Await("<c/>"));
    EXPECT_THAT(Journal.Lines(), ElementsAre("message 1 <a/>", "message 3 <c/>"));
}

// The first message's automate hangs in its handler, as one does in a connect to a PMS that does not accept, and
// outlives every wait for it. Its successor gets the other messages.
class HeldMessages : public TEngineTest {
protected:
    // Returns once the first automate has <a/> and hangs. With finish it completes the message
    // after the release; without, it ends and leaves the message unfinished.
    void Start(bool finish) {
        Script(Number, Kind, [release = Release, finish](auto& self) {
            // The second condition is for a redelivery: when message 1 comes again after the
            // release, the handler skips the wait and finishes it at once.
            if (self.BufferedMessage->Ref == 1 && !release->IsSet()) {
                EXPECT_TRUE(release->Wait(Patience));
                if (!finish)
                    return;
            }
            self.SetIdle();
        });
        Activate();
        Append("<a/>");
        ASSERT_TRUE(Journal.Await("<a/>"));
    }

    // The change has to remove the hanging automate in some way. Meanwhile <b/>, in a queue of its
    // own, must reach the successor, and <a/> must not, until the release lets the first automate
    // end.
    void ExpectKeptThrough(const std::function<void()>& change) {
        change();
        EXPECT_TRUE(Log.Has("dispatcher: automate: 3.1 is still ending, its message ref: 1 stays with it"));
        Append("<b/>", 1);
        ASSERT_TRUE(Journal.Await("<b/>"));
        // A further message has passed through by then, so a wrong second delivery of <a/> would
        // already be in the journal.
        AwaitPass();
        EXPECT_THAT(Journal.Lines("<a/>"), testing::SizeIs(1)) << "it went to a second automate";

        Release->Set();
        EXPECT_TRUE(Log.Await("automate: 3.1 has ended"));
    }

    // Takes the stop as a function because either the shutdown or the later wait for automates
    // already removed can be the one that meets the deadline. The request to end the process must
    // come once, even if the wait is repeated after the automate has ended.
    void ExpectLeftAtTheStop(const std::function<void()>& stop) {
        Instance.Stopping = true;
        Instance.StopDeadline = platform::TClock::now();
        // With the shipped waits the automates would have half a minute.
        platform::SetLongWaitDivisor(1);
        const auto began = platform::TClock::now();
        stop();
        const auto took = platform::TClock::now() - began;
        // Back to the divisor that ShortWaits has set for this fixture; the two must agree.
        platform::SetLongWaitDivisor(1000);
        EXPECT_LT(took, 10s);
        EXPECT_TRUE(Log.Has(
            "dispatcher: automate: 3.1 is still at work at the stop's deadline, its message ref: 1 stays with it"));
        EXPECT_THAT(Instance.Requests.Lines("end leaving automates"), testing::SizeIs(1));
        EXPECT_TRUE(Dispatcher.ReportOverdueAutomates(1s));

        Release->Set();
        EXPECT_TRUE(Log.Await("automate: 3.1 has ended"));
        Dispatcher.AwaitEndsAtStop();
        EXPECT_THAT(Instance.Requests.Lines("end leaving automates"), testing::SizeIs(1)) << "it has ended";
        EXPECT_FALSE(Dispatcher.ReportOverdueAutomates(1s));
    }

    // As an import does that makes the held message due only a day later.
    void PutOffByAnImport() {
        // The order is that of an import: first the holders are removed, then the rows change,
        // then the store reads them again.
        Store.RemoveHolders();
        Database.Run(Concat("UPDATE Messages SET ExecuteTime=", xtime(true, 86400).Raw(), " WHERE Ref=1"));
        EXPECT_TRUE(Store.Reload());
    }

    // The backup holds another message under the same Ref, in the queue of the given client.
    void ExpectRestoredWith(int queueClient) {
        Start(true);
        ExpectKeptThrough([&] {
            // As a restore does.
            Store.RemoveHolders();
            Database.Run(Concat("UPDATE Messages SET Command='<other/>', QueueClient=", queueClient, " WHERE Ref=1"));
            // Tells the store that what it remembers by Ref belongs to a database that is gone.
            // Without this, the other message under Ref 1 would be taken for the one still held,
            // as after an import.
            Store.ForgetLeftovers();
            EXPECT_TRUE(Store.Reload());
        });
        ASSERT_TRUE(Journal.Await("<other/>"));
        ASSERT_TRUE(AwaitEmptyStore());
        EXPECT_THAT(Journal.Lines("<other/>"), testing::SizeIs(1));
        EXPECT_TRUE(Log.Has("database: ref: 1 deleted by automate: 3.1 in the database that was replaced since"));
        EXPECT_TRUE(Eventually([&] { return Ok(Store.CountActiveOrders()) == 0; }));
    }

    const TShortWaits ShortWaits{1000};
    // Shared with the handler, which copies the pointer: a hanging automate may still wait on the
    // event when the fixture's members are already destroyed.
    const std::shared_ptr<platform::TEvent> Release = std::make_shared<platform::TEvent>();
};

TEST_F(HeldMessages, AMessageStaysWithItsAutomateThroughAReloadAndIsFinishedOnce) {
    Start(true);
    ExpectKeptThrough([&] { EXPECT_TRUE(Store.Reload()); });
    ASSERT_TRUE(AwaitEmptyStore());
    EXPECT_EQ(Ok(Store.CountActiveOrders()), 0);
    EXPECT_THAT(Journal.Lines(), ElementsAre("message 1 <a/>", "message 2 <b/>", testing::HasSubstr("<Pass/>")));
    EXPECT_THAT(Log.Lines("ref: 1 deleted"), ElementsAre("database: ref: 1 deleted by automate: 3.1"));
}

TEST_F(HeldMessages, AMessageGoesToTheSuccessorOnlyOnceItsAutomateHasEndedWithoutIt) {
    Start(false);
    ExpectKeptThrough([&] {
        Dispatcher.Shutdown();
        Activate();
    });
    ASSERT_TRUE(Journal.Await("<a/>", 2));
    ASSERT_TRUE(AwaitEmptyStore());
    // The second <a/> has the same Ref and stands after the pass, so it was not delivered until
    // the first automate had ended without finishing it.
    EXPECT_THAT(Journal.Lines(),
                ElementsAre("message 1 <a/>", "message 2 <b/>", testing::HasSubstr("<Pass/>"), "message 1 <a/>"));
    EXPECT_THAT(Log.Lines("ref: 1 deleted"), testing::SizeIs(1));
}

// A stop waits for an automate that hangs in a step no longer than its deadline, whether the stop asked it to end or a
// removal before, and then has the process end rather than go on with what the automate uses.
TEST_F(HeldMessages, AStopWaitsForAnAutomateThatHangsNoLongerThanItsDeadline) {
    Start(false);
    ExpectLeftAtTheStop([&] { Dispatcher.Shutdown(); });
}

TEST_F(HeldMessages, AStopWaitsNoLongerForAnAutomateThatARemovalBeforeLeftEnding) {
    Start(false);
    Dispatcher.RemoveAutomate(Automate());
    EXPECT_TRUE(Log.Has("dispatcher: automate: 3.1 is still ending, its message ref: 1 stays with it"));
    // No stop is in progress yet, so this shutdown neither waits for a deadline nor asks for the
    // process to end.
    Dispatcher.Shutdown();  // a deactivation, which finds none registered
    EXPECT_THAT(Instance.Requests.Lines("end leaving automates"), IsEmpty());
    ExpectLeftAtTheStop([&] { Dispatcher.AwaitEndsAtStop(); });  // as the instance's stop does
}

// Handlers that took their time may have held the stop up past its deadline before it asks the automates to end.
TEST_F(Messages, AStopThatComesToTheAutomatesAfterItsDeadlineStillLetsThemEnd) {
    Script(Number, Kind, FinishAtOnce);
    Activate();
    Append();
    // The automate does not exist until the message is delivered, hence the check for null before
    // IsIdle.
    ASSERT_TRUE(Eventually([&] { return Automate() && Automate()->IsIdle(false); }));
    Instance.Stopping = true;
    Instance.StopDeadline = platform::TClock::now() - 1h;
    EXPECT_FALSE(Dispatcher.ReportOverdueAutomates(1s)) << "an idle one holds no lock that the stop could wait for";
    Dispatcher.Shutdown();
    EXPECT_THAT(Instance.Requests.Lines("end leaving automates"), IsEmpty());
    EXPECT_FALSE(Log.Has("is still at work"));
}

// An import may move a held message to another queue, or a restored database may hold another message under its
// Ref; either row is at the head of a queue that has none in memory.
TEST_F(HeldMessages, ARowThatAnImportMovesToAnotherQueueStaysWithItsHolder) {
    Start(true);
    Append("<next/>");
    ExpectKeptThrough([&] {
        Store.RemoveHolders();
        // ForgetLeftovers is not called here, because the database is the same: Ref 1 still names
        // the held message, and its holder may finish the row in the new queue.
        Database.Run("UPDATE Messages SET QueueClient=2 WHERE Ref=1");
        EXPECT_TRUE(Store.Reload());
    });
    ASSERT_TRUE(AwaitEmptyStore());
    EXPECT_EQ(Ok(Store.CountActiveOrders()), 0);
    EXPECT_EQ(Store.GetMessageOrders(0), 0);
    EXPECT_THAT(Journal.Lines("<a/>"), testing::SizeIs(1));
    EXPECT_THAT(Journal.Lines("<next/>"), testing::SizeIs(1)) << "its old queue goes on";
    EXPECT_THAT(Log.Lines("ref: 1 deleted"), ElementsAre("database: ref: 1 deleted by automate: 3.1"));
}

TEST_F(HeldMessages, AMessageThatAnImportPutsOffIsNotDeliveredBeforeItsTimeWhenItsHolderEndsWithoutIt) {
    Start(false);
    ExpectKeptThrough([&] { PutOffByAnImport(); });
    // The holder has ended without finishing by now. The message is free again, but its new time
    // is a day away, so it must stay in the table with its timer scheduled.
    AwaitPass();
    EXPECT_THAT(Journal.Lines("<a/>"), testing::SizeIs(1));
    EXPECT_EQ(Ok(Store.CountActiveOrders()), 1);
    EXPECT_TRUE(Instance.IsScheduled("_timed_message"));
}

TEST_F(HeldMessages, AMessageThatAnImportPutsOffCountsUntilItsHolderFinishesIt) {
    Start(true);
    ExpectKeptThrough([&] { PutOffByAnImport(); });
    // The holder did carry the message out, so its row goes although the import has given it a
    // later time.
    ASSERT_TRUE(Log.Await("database: ref: 1 deleted by automate: 3.1"));
    EXPECT_EQ(Store.GetMessageOrders(0), 0);
    EXPECT_EQ(Ok(Store.CountActiveOrders()), 0);
}

// An import runs its script after the wait for the holders. One that is still ending and then gets its reply must not
// write its old copy over what the script has changed.
TEST_F(HeldMessages, AHolderThatIsStillEndingChangesItsRowNoMore) {
    Start(true);
    Store.RemoveHolders();
    Database.Run("UPDATE Messages SET Command='<imported/>' WHERE Ref=1");
    // After RemoveHolders changes by Ref are refused, but finishing is not: the release below
    // still deletes the row.
    EXPECT_FALSE(Store.ChangeCommand(1, XXML("<stale/>")));
    EXPECT_FALSE(Store.ChangeResNo(1, 7));
    EXPECT_EQ(Database.Rows("SELECT Command, ResNo FROM Messages WHERE Ref=1"), "<imported/>|0");
    Release->Set();
    ASSERT_TRUE(Log.Await("database: ref: 1 deleted by automate: 3.1"));
}

TEST_F(HeldMessages, AfterARestoreItsHolderFinishesNoRowByItsRef) {
    // 0 is the queue the held message came from; the next test puts the row into queue 2, which
    // has nothing in memory.
    ExpectRestoredWith(0);
}

TEST_F(HeldMessages, AfterARestoreItsHolderFinishesNoRowByItsRefAlsoWhenTheRowIsInAnotherQueue) {
    ExpectRestoredWith(2);
}

TEST_F(HeldMessages, ANewMessageUnderTheRefOfOneHeldFromBeforeARestoreWaitsForItWithItsQueue) {
    Start(true);
    // As a restore of a backup without messages does.
    Store.RemoveHolders();
    // Deleting the entry in sqlite_sequence restarts the autoincrement, so the next append gets
    // Ref 1, the very number the hanging automate still holds.
    Database.Run("DELETE FROM Messages; DELETE FROM sqlite_sequence WHERE name='Messages'");
    Store.ForgetLeftovers();
    EXPECT_TRUE(Store.Reload());
    EXPECT_EQ(Append("<new/>", 2), 1u);
    Append("<later/>", 2);
    // Other queues go on in the meantime, while queue 2 stands still behind its head.
    AwaitPass();
    EXPECT_THAT(Journal.Lines("message 1 "), ElementsAre("message 1 <a/>"));
    EXPECT_THAT(Journal.Lines("<later/>"), IsEmpty()) << "it would overtake the other";

    Release->Set();
    ASSERT_TRUE(Journal.Await("<later/>"));
    ASSERT_TRUE(AwaitEmptyStore());
    EXPECT_THAT(Journal.Lines("<new/>"), ElementsAre("message 1 <new/>"));
    EXPECT_EQ(Journal.Lines().back(), "message 2 <later/>");
    EXPECT_EQ(Ok(Store.CountActiveOrders()), 0);
}

TEST_F(Delivery, AQueueWaitsForItsHeadWhileOtherQueuesGoOn) {
    Script(Number, Kind);
    Activate();
    Append();
    Append();
    // Another automate class makes another queue. Messages 1 and 3 are therefore delivered side by
    // side, while message 2 waits for 1.
    Store.Append({.Kind = Kind, .Automate = Number, .AutomateClass = 2, .Client = 1});
    ASSERT_TRUE(Journal.Await("message", 2));
    AwaitPass();
    EXPECT_THAT(Journal.Lines("message 2"), IsEmpty());
    EXPECT_EQ(Ok(Store.GetNextMessage({.Ref = 1, .Automate = Number, .AutomateClass = 1, .MessageID = Kind}))->Ref, 2u);

    Automate()->Finish();
    EXPECT_TRUE(Journal.Await("message 2"));
}

TEST_F(Delivery, UnfinishedMessagesComeAgainInOrderAfterAReactivation) {
    Script(Number, Kind, [](auto& self) { self.Delay(1h); });
    Activate();
    Append("<a/>");
    Append("<b/>");
    ASSERT_TRUE(Journal.Await("<a/>"));
    Dispatcher.Shutdown();

    // The rows have survived the shutdown. The new script finishes them, so <a/> comes a second
    // time under its old Ref and <b/> follows it.
    Script(Number, Kind, FinishAtOnce);
    Activate();
    ASSERT_TRUE(AwaitEmptyStore());
    EXPECT_THAT(Journal.Lines(), ElementsAre("message 1 <a/>", "message 1 <a/>", "message 2 <b/>"));
    EXPECT_THAT(Log.Lines("active orders"), ElementsAre("kiv active orders: 0", "kiv active orders: 2"));
}

TEST_F(Delivery, AMessageThatNobodyTakesStaysPending) {
    Script(Number, Kind);
    Script(TAutomateNumber::Parked, TMessageKind::Esb);
    Activate();
    // The automate has no script for this kind, so the message is replaced by a row for the
    // parking automate, number 99. The script registered for that one would show a delivery in the
    // journal, and there is none. Nobody is registered for automate 8, so its row stays as it is.
    Store.Append({.Kind = TMessageKind::Esb, .Automate = Number, .Client = 1, .Command = "<x/>"});
    Store.Append({.Kind = Kind, .Automate = 8, .Client = 1});
    ASSERT_TRUE(Log.Await("ref: 1 deleted"));
    AwaitPass();

    EXPECT_EQ(Database.Rows("SELECT Automate,MessageID,Command FROM Messages ORDER BY Automate"), "8|13|\n99|40|<x/>");
    EXPECT_THAT(Journal.Lines(), ElementsAre(testing::HasSubstr("<Pass/>")));
}

TEST_F(Delivery, TheOperatorsHoldOutlastsPausesDetectionsAndActivations) {
    const TShortWaits shortWaits(1000);
    Script(Number, Kind, FinishAtOnce);
    Activate();
    {
        const TDeliveryPause pause(Store);
        Append();
        // The hold is set while a pause is active, so the end of the pause must not start the
        // delivery again.
        Dispatcher.SetMessagesHeld(true);
    }
    Dispatcher.Shutdown();
    Dispatcher.Initialize();
    Dispatcher.OnServerIdDetected(1);
    // The start that the detection has scheduled must have run its course, or the checks below
    // would pass merely because they came too early.
    ASSERT_TRUE(Eventually([&] { return !Instance.IsScheduled("_start_messages"); }));
    EXPECT_FALSE(Store.IsDelivering());
    EXPECT_THAT(Journal.Lines(), IsEmpty());

    Dispatcher.SetMessagesHeld(false);
    EXPECT_TRUE(AwaitEmptyStore());
    EXPECT_THAT(Log.Lines("ksh: "), ElementsAre("ksh: disabled", "ksh: enabled"));
}

TEST_F(Delivery, ItStartsAfterADetectionOnceNoCallFromThePmsIsInProgress) {
    const TShortWaits shortWaits(1000);
    Dispatcher.Initialize();
    {
        const TDispatcher::TRequestScope call(Dispatcher);
        Dispatcher.OnServerIdDetected(1);
        ASSERT_TRUE(Log.Await("ksh: pending, dispatcher busy"));
        EXPECT_FALSE(Store.IsGateOpen());
    }
    // The end of the call is enough; no second detection is needed.
    EXPECT_TRUE(Eventually([&] { return Store.IsDelivering(); }));
}

TEST_F(Delivery, AnExceptionInAPassStopsTheProgram) {
    Dispatcher.RegisterFactory(Number, [](TDispatcher&, int) -> std::unique_ptr<TAutomate> { MY_THROW("no parts"); });
    Activate();
    Append();
    EXPECT_TRUE(Instance.Requests.Await("fatal exception: ksh "));
    EXPECT_TRUE(Log.Has("no parts"));
    // The message whose delivery threw keeps its row, so it is still there for the next start.
    EXPECT_EQ(Ok(Store.CountActiveOrders()), 1);
}

TEST_F(Delivery, EveryMessageArrivesOnceAndInOrderWhileAutomatesAreRemovedAndDeliveryIsPaused) {
    constexpr int Producers = 3, Each = 100;
    Script(Number, Kind, FinishAtOnce);
    Activate();
    {
        // The meddler is declared before the producers and stops at the end of the block, after
        // they are joined, so it disturbs the whole production. Its last pause is over before the
        // store is awaited.
        const std::jthread meddler([&](std::stop_token stop) {
            while (!stop.stop_requested()) {
                Dispatcher.RemoveAutomatesForMessageType(Kind);
                const TDeliveryPause pause(Store);
                for (const auto& automate : Dispatcher.GetAutomates())
                    automate->GetStatus();
            }
        });
        std::vector<std::jthread> producers;
        for (int queue = 0; queue < Producers; ++queue) {
            producers.emplace_back([this, queue] {
                for (int count = 0; count < Each; ++count)
                    Append(Concat("<q", queue, ">", count, "</q", queue, ">"), queue);
            });
        }
        producers.clear();
    }
    ASSERT_TRUE(AwaitEmptyStore());

    for (int queue = 0; queue < Producers; ++queue) {
        const auto lines = Journal.Lines(Concat("<q", queue, ">"));
        ASSERT_EQ(lines.size(), size_t{Each});
        // Line n of a queue must carry the number n, as <q1>42</q1> does at index 42. Together
        // with the size, this rules out lost, doubled and swapped messages.
        for (int count = 0; count < Each; ++count)
            ASSERT_EQ(xstring(lines[count]).After(">").ToNumber<int>(), count);
    }
}

}  // namespace
}  // namespace orvan::test
