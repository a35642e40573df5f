#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string_view>
#include <vector>

#include "base/time/xtime.h"
#include "db/sql_base.h"
#include "model/message.h"

namespace orvan {

struct TTimedMessage {
    uint32_t Ref = 0;
    xtime ExecuteTime;
};

/// The persistent queue, table "Messages". A message is pending until it is finished; a pending message is either due
/// or timed, and only due ones stand in a queue. Every read gives its answer or its failure, which is never an empty
/// answer. To learn why a write failed, hold Lock() around it and GetConnection().GetLastError().
class TSQLMessages : public TSQLBase {
public:
    /// With `keepHistory` a finished message keeps its row until it is archived. Runs CreateTables, and makes the timed
    /// messages due whose time has come.
    TSQLMessages(TSQLBase& main, bool keepHistory);

    /// Creates the table, its views and its indexes as far as they are missing.
    bool CreateTables();
    /// What the constructor's CreateTables gave.
    bool HasTables() const { return TablesCreated; }

    /// Returns the new Ref, or 0 when nothing was stored. With a valid `executeTime` the message is timed.
    uint32_t InsertMessage(const TMessage& message, const xtime& executeTime = {});
    bool FinishMessage(uint32_t ref);

    bool SetMessageResNo(uint32_t ref, int resNo);
    bool SetMessageCommand(uint32_t ref, std::string_view command);
    bool SetMessageCommandAndResNo(uint32_t ref, int resNo, std::string_view command);

    /// Also a timed or finished one.
    SQLite::TRead<std::optional<TMessage>> GetMessage(uint32_t ref) const;
    /// The row only while it is pending and due.
    SQLite::TRead<std::optional<TMessage>> GetQueuedMessage(uint32_t ref) const;

    /// The oldest message of every queue, by Ref.
    SQLite::TRead<std::vector<TMessage>> ListQueueHeads() const;

    /// The message that follows `after.Ref` in the queue of `after`. With a client, only among that client's messages.
    SQLite::TRead<std::optional<TMessage>> GetNextQueuedMessage(const TMessage& after, int client = 0) const;

    /// The number of due messages of each kind.
    SQLite::TRead<std::map<int, int>> ListQueueCounts() const;

    // In what follows, client 0 and kind 0 in a default argument mean any.

    SQLite::TRead<int> CountPendingMessages(int client = 0) const;

    /// When the longest waiting due message was queued; nothing when none waits.
    SQLite::TRead<std::optional<xtime>> GetOldestWaitingTime() const;

    /// Whether the table holds a message of the kind, a finished one included.
    SQLite::TRead<bool> FindMessage(int messageId, int client = 0) const;

    /// The pending timed message whose time comes first.
    SQLite::TRead<std::optional<TTimedMessage>> GetNextTimedMessage() const;
    bool DeleteTimedMessages();
    bool DeleteTimedMessagesOf(int resNo, int client = 0, int messageId = 0);

    /// Moves the finished messages to "history.messages", all or none. With none to move, an empty history is dropped.
    /// False, with nothing moved or dropped, when either table cannot be read.
    bool ArchiveFinishedMessages();

private:
    const bool KeepHistory;
    bool TablesCreated = false;
};

}  // namespace orvan
