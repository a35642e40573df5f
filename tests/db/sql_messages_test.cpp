/*
 * Exercises TSQLMessages, which carries a message from insertion through its queue to finishing
 * and the archive. Refs count up from 1 in a new table and many expectations name them as numbers,
 * so the order of insertions within a test matters. A message with an execution time stays out of
 * the queues, but one that is overdue at a restart joins them. With KeepHistory a finished row
 * remains in Messages until ArchiveFinishedMessages moves it to history.messages.
 */
#include "db/sql_messages.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <utility>

#include "support/read_value.h"
#include "support/test_database.h"

namespace orvan {
namespace {

using testing::ElementsAre;
using testing::Pair;

constexpr bool KeepHistory = true;

// Sets no Ref, so when handed to GetNextQueuedMessage it stands for the front of its queue and not
// for a place within it.
TMessage Posting(int queueClient = 0, int client = 1) {
    return {.Automate = 33, .Client = client, .QueueClient = queueClient, .MessageID = 22, .ResNo = 4711};
}

/// The Refs of each queue in the order of delivery: "1,3,;2,;".
std::string Queues(const TSQLMessages& messages) {
    std::string text;
    for (const TMessage& head : test::Ok(messages.ListQueueHeads())) {
        // The head is wrapped in a std::optional so that it and its successors run through one
        // loop, which ends at the first empty answer.
        for (std::optional message = head; message; message = test::Ok(messages.GetNextQueuedMessage(*message)))
            text += std::to_string(message->Ref) + ",";
        text += ";";
    }
    return text;
}

class Messages : public testing::Test {
protected:
    test::TTestDatabase Db;
    TSQLMessages Table{Db, KeepHistory};
};

TEST_F(Messages, AMessageComesBackAsItWasStoredAndChanged) {
    TMessage message{0, 33, 2, 3, -4, 22, -5, "<F a='O'Neil'/>", "<F b='\"'/>", "guest's"};
    message.Ref = Table.InsertMessage(message);
    EXPECT_EQ(test::Ok(Table.GetMessage(message.Ref)), message);
    // The reservation number -5 is stored unsigned, as 4294967296 - 5 = 4294967291, and still
    // comes back as -5. An ExecuteTime of 0 marks a message that is not timed.
    EXPECT_EQ(Db.Rows("SELECT ResNo,ExecuteTime FROM Messages"), "4294967291|0");

    EXPECT_TRUE(Table.SetMessageCommandAndResNo(message.Ref, 6, "'a'"));
    EXPECT_EQ(Db.Rows("SELECT ResNo,Command FROM Messages"), "6|'a'");
    EXPECT_TRUE(Table.SetMessageResNo(message.Ref, 7) && Table.SetMessageCommand(message.Ref, "'b'"));
    EXPECT_EQ(Db.Rows("SELECT ResNo,Command FROM Messages"), "7|'b'");

    Db.RefuseWrites("INSERT", "Messages");
    // 0 is not a Ref and says that nothing was stored; the reason can then be read from the
    // connection.
    EXPECT_EQ(Table.InsertMessage(message), 0u);
    EXPECT_EQ(Table.GetConnection().GetLastError(), "refused");
}

TEST_F(Messages, AfterARestartEachPendingMessageComesOnceAndInOrder) {
    // Gives Refs 1 to 6: queue client 0 gets 1, 3, 4 and 6, queue client 1 gets 2 and 5. Message 6
    // belongs to client 2 but shares the queue of 1, since the queue goes by QueueClient and not
    // by Client.
    for (const TMessage& message : {Posting(0), Posting(1), Posting(0), Posting(0), Posting(1), Posting(0, 2)})
        Table.InsertMessage(message);
    const xtime later(true, 3600);
    const uint32_t overdue = Table.InsertMessage(Posting(1), xtime(true, -5));
    const uint32_t timed = Table.InsertMessage(Posting(1), later);
    const uint32_t finishedTimed = Table.InsertMessage(Posting(1), xtime(true, 1800));
    for (const uint32_t ref : {3u, 2u, finishedTimed})
        EXPECT_TRUE(Table.FinishMessage(ref));
    EXPECT_EQ(Queues(Table), "1,4,6,;5,;");
    EXPECT_EQ(test::Ok(Table.GetNextTimedMessage()).value().Ref, overdue);

    Db.Reopen();
    const TSQLMessages restarted(Db, KeepHistory);
    // The overdue message 7 has moved behind 5 in its queue, while 8, due in an hour, remains
    // timed. That makes five queued messages, and six pending ones with the timed one included.
    EXPECT_EQ(Queues(restarted), "1,4,6,;5,7,;");
    EXPECT_EQ(test::Ok(restarted.GetNextQueuedMessage(Posting(0), 2)).value().Ref, 6u);
    EXPECT_EQ(test::Ok(restarted.GetNextTimedMessage()).value().Ref, timed);
    EXPECT_EQ(test::Ok(restarted.GetNextTimedMessage()).value().ExecuteTime, later);
    EXPECT_THAT(test::Ok(restarted.ListQueueCounts()), ElementsAre(Pair(22, 5)));
    EXPECT_EQ(test::Ok(restarted.CountPendingMessages()), 6);
    EXPECT_EQ(test::Ok(restarted.CountPendingMessages(2)), 1);
    EXPECT_EQ(
        Db.Rows("SELECT (SELECT count(*) FROM 'Messages.QueueHeads'), (SELECT count(*) FROM 'Messages.QueueList'),"
                "(SELECT Orders FROM 'Messages.QueueList.Web'), (SELECT count(*) FROM 'Pending.Postings')"),
        "2|2|5|5");
}

TEST_F(Messages, TheOldestWaitingTimeIsThatOfTheFirstDueMessage) {
    EXPECT_EQ(test::Ok(Table.GetOldestWaitingTime()), std::nullopt);
    const uint32_t finished = Table.InsertMessage(Posting());
    Table.InsertMessage(Posting(), xtime(true, 3600));
    const uint32_t due = Table.InsertMessage(Posting());
    Table.FinishMessage(finished);
    // The message that counts is the third: the first is finished and the second is not due for an
    // hour. The fraction of a second in the stamp is dropped on reading.
    Db.Execute("UPDATE Messages SET TimeStamp='2024.07.01 19:30:00.250' WHERE Ref=?", due);
    EXPECT_EQ(test::Ok(Table.GetOldestWaitingTime()), xtime("2024.07.01 19:30:00", "YYYY.MM.DD hh:mm:ss"));
}

TEST_F(Messages, TimedMessagesAreDeletedSelectively) {
    const auto remaining = [&] { return Db.Rows("SELECT Ref FROM Messages"); };
    Table.InsertMessage(Posting());
    for (const TMessage& message :
         {Posting(0, 1), Posting(0, 2), TMessage{.Client = 2, .MessageID = 8, .ResNo = 4711}, TMessage{}})
        Table.InsertMessage(message, xtime(true, 3600));

    // Only Ref 3 matches reservation, client and kind together. The next call names the
    // reservation alone and takes 2 and 4, but not 1, which has the same reservation and is not
    // timed.
    Table.DeleteTimedMessagesOf(4711, 2, 22);
    EXPECT_EQ(remaining(), "1\n2\n4\n5");
    Table.DeleteTimedMessagesOf(4711);
    EXPECT_EQ(remaining(), "1\n5");
    Table.DeleteTimedMessages();
    EXPECT_EQ(remaining(), "1");
    EXPECT_FALSE(test::Ok(Table.GetNextTimedMessage()));
}

TEST_F(Messages, TheArchiveMovesFinishedRowsOrLeavesThem) {
    Table.FinishMessage(Table.InsertMessage(Posting()));
    // The first archiving creates history.messages, which has to exist before its writes can be
    // refused below.
    ASSERT_TRUE(Table.ArchiveFinishedMessages());
    Table.FinishMessage(Table.InsertMessage(Posting()));

    // The move consists of an insert and a delete, and a failure of either must undo the whole.
    // Had the insert survived the refused delete, Ref 2 would later appear twice in the history.
    for (const auto& [operation, table] : {std::pair{"INSERT", "history.messages"}, {"DELETE", "Messages"}}) {
        Db.RefuseWrites(operation, table);
        EXPECT_FALSE(Table.ArchiveFinishedMessages());
        Db.AllowWrites(operation, table);
    }
    EXPECT_TRUE(test::Ok(Table.FindMessage(22, 1)));
    EXPECT_FALSE(test::Ok(Table.FindMessage(22, 2)));

    EXPECT_TRUE(Table.ArchiveFinishedMessages() && Table.ArchiveFinishedMessages());
    EXPECT_EQ(Db.Rows("SELECT Ref,ResNo FROM 'history.messages'"), "1|4711\n2|4711");
    EXPECT_FALSE(test::Ok(Table.FindMessage(22)));

    Db.GetConnection().DeleteAll("history.messages");
    // With nothing to move and an empty history table, archiving succeeds and drops that table.
    EXPECT_TRUE(Table.ArchiveFinishedMessages());
    EXPECT_FALSE(Db.TableExists("history.messages"));
}

TEST_F(Messages, ATableThatCannotBeReadIsNeitherEmptyNorNone) {
    Table.FinishMessage(Table.InsertMessage(Posting()));
    Table.InsertMessage(Posting());
    Table.InsertMessage(Posting(), xtime(true, 3600));
    // A view would follow the table to its new name.
    Db.Run("DROP VIEW 'Messages.List'");
    Db.Run("ALTER TABLE Messages RENAME TO Kept");

    // Each of these must report a failure, because an empty answer would mean that nothing is
    // waiting.
    const std::pair<const char*, std::function<bool()>> reads[] = {
        {"message", [&] { return Table.GetMessage(2).Ok(); }},
        {"queued message", [&] { return Table.GetQueuedMessage(2).Ok(); }},
        {"queue heads", [&] { return Table.ListQueueHeads().Ok(); }},
        {"next in queue", [&] { return Table.GetNextQueuedMessage(Posting()).Ok(); }},
        {"counts by kind", [&] { return Table.ListQueueCounts().Ok(); }},
        {"pending count", [&] { return Table.CountPendingMessages().Ok(); }},
        {"oldest waiting", [&] { return Table.GetOldestWaitingTime().Ok(); }},
        {"a message of a kind", [&] { return Table.FindMessage(22).Ok(); }},
        {"next timed", [&] { return Table.GetNextTimedMessage().Ok(); }},
        {"archive", [&] { return Table.ArchiveFinishedMessages(); }},
    };
    for (const auto& [name, read] : reads)
        EXPECT_FALSE(read()) << name;

    Db.Run("ALTER TABLE Kept RENAME TO Messages");
    ASSERT_TRUE(Table.CreateTables());
    // A finished row is one whose TimeStamp is NULL. Message 1 is still here, so the failed
    // archiving above has not lost it.
    EXPECT_EQ(Db.Rows("SELECT Ref FROM Messages WHERE TimeStamp IS NULL"), "1") << "nothing was archived";
    EXPECT_TRUE(Table.ArchiveFinishedMessages());
}

TEST_F(Messages, WithoutHistoryAFinishedRowGoesButItsRefIsNotReused) {
    // Without history, finishing deletes the row at once. The table is then empty, yet the next
    // Ref is 2, so an old Ref cannot come to mean a new message.
    TSQLMessages table(Db, !KeepHistory);
    EXPECT_TRUE(table.FinishMessage(table.InsertMessage(Posting())));
    EXPECT_FALSE(test::Ok(table.GetMessage(1)));
    EXPECT_EQ(table.InsertMessage(Posting()), 2u);
}

TEST_F(Messages, FindingTheNextMessageCostsTheSameBehindABacklog) {
    const auto findNext = [&] {
        test::Ok(Table.GetNextQueuedMessage(Posting(0)));
        test::Ok(Table.GetNextTimedMessage());
    };
    Table.InsertMessage(Posting(1));
    const int small = Db.Cost(findNext);

    // Finished rows of the same queue, and waiting rows of another.
    Db.Run(test::WithNumbers(20'000) +
           "INSERT INTO Messages (Client,MessageID,Automate,AutomateClass,QueueClient,TimeStamp,ExecuteTime) "
           "SELECT 1,22,33,0,N%2,nullif(N%2,0),0 FROM Numbers");
    EXPECT_LT(Db.Cost(findNext), 2 * small);
}

}  // namespace
}  // namespace orvan
