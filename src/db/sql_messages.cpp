/*
 * Keeps the message queue in one SQLite table and answers questions about it. Two columns carry a
 * message's state: TimeStamp becomes NULL once it is finished, and ExecuteTime is 0 while it is
 * due or holds the raw time while it is timed. The writers change these columns, the readers
 * select on them, and archiving takes away the rows whose TimeStamp is gone. A change to either
 * rule therefore touches the statements, the views and the partial indexes together.
 */
#include "db/sql_messages.h"

#include <utility>

#include "base/text/xstream.h"
#include "db/schema.h"
#include "db/table_support.h"

namespace orvan {
namespace {

// The dot is part of the table's name. Unquoted, SQLite would look for a table "messages" in a
// schema "history".
constexpr std::string_view HistoryTable = "history.messages";

// A queue is the set of due messages that agree in Automate, AutomateClass, QueueClient and
// MessageID; its head has the lowest Ref. If Refs 4 and 7 share a queue and 5 stands in another,
// this gives 4 and 5. The text has to end in its WHERE clause, since ListQueueHeads appends an
// ORDER BY.
constexpr std::string_view SelectQueueHeads =
    "SELECT * FROM 'Messages' WHERE Ref IN (SELECT min(Ref) FROM 'Messages' WHERE ExecuteTime=0 AND TimeStamp NOT NULL "
    "AND Client NOT NULL GROUP BY Automate, AutomateClass, QueueClient, MessageID)";

// In the counting views MessageType is neither grouped nor aggregated; SQLite takes it from the
// row that supplies min(Ref), so it belongs to TopRef. A text changed here does not reach a
// database that already has a view of that name.
constexpr std::pair<std::string_view, std::string_view> Views[] = {
    {"Messages.QueueHeads", SelectQueueHeads},
    {"Messages.QueueList",
     "SELECT MessageID,MessageType,count(Ref) AS Orders,min(Ref) AS TopRef FROM 'Messages' WHERE ExecuteTime=0 AND "
     "TimeStamp NOT NULL AND Client NOT NULL GROUP BY Automate, AutomateClass, QueueClient, MessageID "
     "ORDER BY MessageID ASC"},
    {"Messages.QueueList.Web",
     "SELECT Client,MessageID,MessageType,count(Ref) AS Orders,min(Ref) AS TopRef FROM 'Messages' WHERE ExecuteTime=0 "
     "AND TimeStamp NOT NULL AND Client NOT NULL GROUP BY Automate, AutomateClass, MessageID ORDER BY MessageID ASC"},
    {"Messages.List",
     "SELECT MessageID,MessageType,count(Ref) AS Orders,min(Ref) AS TopRef FROM 'Messages' WHERE ExecuteTime=0 AND "
     "TimeStamp NOT NULL AND Client NOT NULL GROUP BY MessageID ORDER BY MessageID ASC"},
    {"Pending.Postings",
     "SELECT Ref,Client,MessageID,MessageType,ResNo,Command,TimeStamp FROM 'Messages' WHERE (MessageID>=20 AND "
     "MessageID<=23) AND ExecuteTime=0 AND TimeStamp NOT NULL AND Client NOT NULL ORDER BY Ref"},
};

// SQLite uses a partial index only for a query whose WHERE implies the index's own.
// GetNextQueuedMessage and GetNextTimedMessage therefore spell out the same ExecuteTime and
// TimeStamp terms; without them the queries would lose these indexes.
constexpr std::string_view Indexes[] = {
    "CREATE UNIQUE INDEX IF NOT EXISTS 'Messages.QueueHeads.idx' ON "
    "'Messages'(Ref,Automate,AutomateClass,QueueClient,MessageID,ExecuteTime)",
    // With these two, finding the next message does not depend on how many others wait or are finished.
    "CREATE INDEX IF NOT EXISTS 'Messages.Due.idx' ON 'Messages'(Automate,AutomateClass,QueueClient,MessageID) "
    "WHERE ExecuteTime=0 AND TimeStamp NOT NULL",
    "CREATE INDEX IF NOT EXISTS 'Messages.Timed.idx' ON 'Messages'(ExecuteTime) "
    "WHERE ExecuteTime>0 AND TimeStamp NOT NULL",
};

// Columns are looked up by name, so the reads behind this select all of them. TimeStamp and
// ExecuteTime are not carried over; a reader that needs a time selects it itself.
TMessage MessageFromRow(const SQLite::TSQLRow& row) {
    return {
        .Ref = row.UInt("Ref"),
        .Automate = row.Int("Automate"),
        .AutomateClass = row.Int("AutomateClass"),
        .Client = row.Int("Client"),
        .QueueClient = row.Int("QueueClient"),
        .MessageID = row.Int("MessageID"),
        .ResNo = row.Int("ResNo"),
        .Command = row.Text("Command"),
        .Flags = row.Text("Flags"),
        .MessageType = row.Text("MessageType"),
    };
}

SQLite::TRead<std::optional<TMessage>> FirstMessage(SQLite::TSQLRead read) {
    return std::move(read).Then([](SQLite::TSQLResult rows) -> std::optional<TMessage> {
        if (rows.Empty())
            return std::nullopt;
        return MessageFromRow(std::move(rows).First());
    });
}

}  // namespace

TSQLMessages::TSQLMessages(TSQLBase& main, bool keepHistory) : TSQLBase(&main), KeepHistory(keepHistory) {
    TablesCreated = CreateTables();
    // Needs the table, so it follows CreateTables. With a raw time of 1000 now, 900 and 1000
    // become 0 and 1001 stays. Ref and TimeStamp are kept, so such a message joins its queue at
    // the place its Ref gives it.
    Execute("UPDATE 'Messages' SET ExecuteTime=0 WHERE ExecuteTime!=0 AND ExecuteTime<=?", xtime::Now().Raw());
}

bool TSQLMessages::CreateTables() {
    auto transaction = BeginTransaction();
    // The table comes first because SQLite cannot create an index on a missing table.
    if (!CreateTable("Messages", Schema::Messages))
        return false;
    for (const auto& [name, select] : Views)
        Execute(Concat("CREATE VIEW IF NOT EXISTS ", SQLite::QuoteText(name), " AS ", select));
    for (const std::string_view index : Indexes)
        Execute(index);
    return transaction.Commit();
}

// The Ref in `message` is ignored: the database assigns one, and the new row's id is returned as
// Ref. Setting TimeStamp is what makes the row pending. The values are bound by position and must
// keep the order of the column list.
uint32_t TSQLMessages::InsertMessage(const TMessage& message, const xtime& executeTime) {
    const auto inserted = Execute(
        "INSERT INTO 'Messages' (Client,TimeStamp,MessageID,MessageType,Command,Flags,Automate,AutomateClass,"
        "QueueClient,ResNo,ExecuteTime) VALUES (?,?,?,?,?,?,?,?,?,?,?)",
        message.Client, xtime::Now().Format(TimeStampFormat), message.MessageID, message.MessageType, message.Command,
        message.Flags, message.Automate, message.AutomateClass, Unsigned(message.QueueClient), Unsigned(message.ResNo),
        executeTime.IsValid() ? executeTime.Raw() : 0);
    return static_cast<uint32_t>(inserted.RowId);
}

// Clearing TimeStamp takes the row out of the reads that ask for TimeStamp NOT NULL, while
// GetMessage and FindMessage still see it. The time of queueing is lost with it.
bool TSQLMessages::FinishMessage(uint32_t ref) {
    return Execute(
               KeepHistory ? "UPDATE 'Messages' SET TimeStamp=NULL WHERE Ref=?" : "DELETE FROM 'Messages' WHERE Ref=?",
               ref)
        .Ok();
}

bool TSQLMessages::SetMessageResNo(uint32_t ref, int resNo) {
    return Execute("UPDATE 'Messages' SET ResNo=? WHERE Ref=?", Unsigned(resNo), ref).Ok();
}

bool TSQLMessages::SetMessageCommand(uint32_t ref, std::string_view command) {
    return Execute("UPDATE 'Messages' SET Command=? WHERE Ref=?", command, ref).Ok();
}

bool TSQLMessages::SetMessageCommandAndResNo(uint32_t ref, int resNo, std::string_view command) {
    // One statement, so no reader sees the new command with the old number. The values are bound
    // in the order of the SQL, not of the parameters.
    return Execute("UPDATE 'Messages' SET Command=?,ResNo=? WHERE Ref=?", command, Unsigned(resNo), ref).Ok();
}

SQLite::TRead<std::optional<TMessage>> TSQLMessages::GetMessage(uint32_t ref) const {
    return FirstMessage(Read("SELECT * FROM 'Messages' WHERE Ref=?", ref));
}

SQLite::TRead<std::optional<TMessage>> TSQLMessages::GetQueuedMessage(uint32_t ref) const {
    return FirstMessage(Read("SELECT * FROM 'Messages' WHERE Ref=? AND ExecuteTime=0 AND TimeStamp NOT NULL", ref));
}

SQLite::TRead<std::vector<TMessage>> TSQLMessages::ListQueueHeads() const {
    return Read(Concat(SelectQueueHeads, " ORDER BY Ref")).Then([](const SQLite::TSQLResult& rows) {
        std::vector<TMessage> heads;
        for (const auto& row : rows)
            heads.push_back(MessageFromRow(row));
        return heads;
    });
}

// Takes just the queue's four columns and the Ref from `after`, so its row may already be finished
// or deleted. With Refs 4, 7 and 9 in the queue, after 4 comes 7, or 9 if only that one belongs to
// `client`.
SQLite::TRead<std::optional<TMessage>> TSQLMessages::GetNextQueuedMessage(const TMessage& after, int client) const {
    return FirstMessage(
        Read("SELECT * FROM 'Messages' WHERE Automate=?1 AND AutomateClass=?2 AND MessageID=?3 AND QueueClient=?4 "
             "AND (?5=0 OR Client=?5) AND ExecuteTime=0 AND TimeStamp NOT NULL AND Ref>?6 ORDER BY Ref LIMIT 1",
             after.Automate, after.AutomateClass, after.MessageID, Unsigned(after.QueueClient), client, after.Ref));
}

// Depends on the view that CreateTables makes. That view groups by MessageID alone, so no key
// comes twice, and a kind without due messages is missing from the map rather than 0.
SQLite::TRead<std::map<int, int>> TSQLMessages::ListQueueCounts() const {
    return Read("SELECT MessageID,Orders FROM 'Messages.List'").Then([](const SQLite::TSQLResult& rows) {
        std::map<int, int> counts;
        for (const auto& row : rows)
            counts[row.Int("MessageID")] = row.Int("Orders");
        return counts;
    });
}

// Without a condition on ExecuteTime, timed messages count too. An aggregate without GROUP BY
// gives a row even when nothing matches, so First() has one to read.
SQLite::TRead<int> TSQLMessages::CountPendingMessages(int client) const {
    return Read("SELECT count(Ref) FROM 'Messages' WHERE TimeStamp NOT NULL AND (?1=0 OR Client=?1)", client)
        .Then([](const SQLite::TSQLResult& rows) { return rows.First().Int(0); });
}

SQLite::TRead<std::optional<xtime>> TSQLMessages::GetOldestWaitingTime() const {
    return Read(
               "SELECT TimeStamp FROM 'Messages' WHERE Ref=(SELECT min(Ref) FROM 'Messages' WHERE ExecuteTime=0 AND "
               "TimeStamp NOT NULL AND Client NOT NULL)")
        .Then([](const SQLite::TSQLResult& rows) -> std::optional<xtime> {
            xtime queued;
            // The pattern has 19 characters, so whatever follows the seconds is cut off first. A
            // time that does not parse gives nothing, as an empty queue does.
            if (rows.Empty() || !queued.ParseFormat(rows.First().Text(0).substr(0, 19), "YYYY.MM.DD hh:mm:ss"))
                return std::nullopt;
            return queued;
        });
}

SQLite::TRead<bool> TSQLMessages::FindMessage(int messageId, int client) const {
    return Read("SELECT Ref FROM 'Messages' WHERE MessageID=?1 AND (?2=0 OR Client=?2) LIMIT 1", messageId, client)
        .Then([](const SQLite::TSQLResult& rows) { return !rows.Empty(); });
}

SQLite::TRead<std::optional<TTimedMessage>> TSQLMessages::GetNextTimedMessage() const {
    return Read(
               "SELECT Ref,ExecuteTime FROM 'Messages' WHERE ExecuteTime>0 AND TimeStamp NOT NULL AND Ref>0 "
               "ORDER BY ExecuteTime,Ref LIMIT 1")
        .Then([](const SQLite::TSQLResult& rows) -> std::optional<TTimedMessage> {
            // First() of an empty result is a row that tests false, so the check must come before
            // the columns are read.
            const auto row = rows.First();
            if (!row)
                return std::nullopt;
            return TTimedMessage{row.UInt("Ref"), xtime(row.Int64("ExecuteTime"))};
        });
}

bool TSQLMessages::DeleteTimedMessages() {
    return Execute("DELETE FROM 'Messages' WHERE ExecuteTime>0").Ok();
}

// Client and messageId match anything when 0, but resNo is compared as it is: 0 selects the rows
// whose ResNo is 0.
bool TSQLMessages::DeleteTimedMessagesOf(int resNo, int client, int messageId) {
    return Execute(
               "DELETE FROM 'Messages' WHERE ExecuteTime>0 AND ResNo=?1 AND (?2=0 OR Client=?2) "
               "AND (?3=0 OR MessageID=?3)",
               Unsigned(resNo), client, messageId)
        .Ok();
}

bool TSQLMessages::ArchiveFinishedMessages() {
    auto transaction = BeginTransaction();
    // One row is enough to learn whether there is work, and it spares creating a history table
    // that would stay empty.
    const auto finished = Read("SELECT Ref FROM 'Messages' WHERE TimeStamp IS NULL LIMIT 1");
    if (!finished)
        return false;
    if (!finished->Empty()) {
        if (!CreateTable(HistoryTable, Schema::MessageHistory))
            return false;
        // One list serves both sides of the copy, so source and target columns cannot get out of
        // step. ExecuteTime is not kept in the history.
        constexpr std::string_view Columns =
            "Ref,Client,ResNo,MessageID,MessageType,Automate,AutomateClass,QueueClient,Command,Flags";
        Execute(Concat("INSERT INTO 'history.messages' (", Columns, ") SELECT ", Columns,
                       " FROM 'Messages' WHERE TimeStamp IS NULL"));
        // Must follow the copy and use the same condition, or rows would vanish without a history
        // entry.
        Execute("DELETE FROM 'Messages' WHERE TimeStamp IS NULL");
    } else if (TableExists(HistoryTable)) {
        // A history that cannot be read is not an empty one.
        const auto history = Read("SELECT 1 FROM 'history.messages' LIMIT 1");
        if (!history)
            return false;
        if (history->Empty())
            GetConnection().DropTable(HistoryTable);
    }
    return transaction.Commit();
}

}  // namespace orvan
