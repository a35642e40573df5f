/*
 * Stores wake-up calls by client and room in one table. The reader and the writer find a room's
 * call with the same statement, so the call that GetWakeupCall shows is the one that
 * WriteWakeupCall overwrites.
 */
#include "db/sql_wakeup_calls.h"

#include "db/schema.h"
#include "db/table_support.h"

namespace orvan {
namespace {

// Performed calls are not left out: of calls at 06:30 and 07:00 the first is given, even when it
// is done. The rowid must stay the first column, since WriteWakeupCall reads it by position.
constexpr std::string_view EarliestCall =
    "SELECT rowid,WakeNumber,WakeUpTime,Performed FROM 'WakeupCalls' WHERE Client=? AND RoomName=? "
    "ORDER BY WakeUpTime,rowid LIMIT 1";

}  // namespace

TSQLWakeupCalls::TSQLWakeupCalls(TSQLBase& main) : TSQLBase(&main) {
    CreateTables();
}

// The index is not unique, so the table itself does not keep a room from having several calls.
bool TSQLWakeupCalls::CreateTables() {
    return CreateTable("WakeupCalls", Schema::WakeupCalls) &&
           Execute("CREATE INDEX IF NOT EXISTS 'WakeupCalls.idx' ON 'WakeupCalls'(Client,RoomName)");
}

SQLite::TRead<std::optional<TWakeupCall>> TSQLWakeupCalls::GetWakeupCall(int client, std::string_view room) const {
    return Read(EarliestCall, client, room)
        .Then([client](const SQLite::TSQLResult& rows) -> std::optional<TWakeupCall> {
            const auto row = rows.First();
            if (!row)
                return std::nullopt;
            // Client comes from the argument, as the statement does not select it.
            return TWakeupCall{
                .Wakeup = {.Client = client,
                           .WakeNumber = row.Int("WakeNumber"),
                           .WakeUpTime = xtime(row.Int64("WakeUpTime"))},
                .Performed = row.Bool("Performed"),
            };
        });
}

bool TSQLWakeupCalls::WriteWakeupCall(int client, std::string_view room, const TGuestWakeup& wakeup) {
    const uint32_t number = Unsigned(wakeup.WakeNumber);
    const int64_t time = wakeup.WakeUpTime.Raw();
    // Repeats WakeUpTime as text, so both columns have to be written together.
    const xstring description = wakeup.WakeUpTime.Format("%Y.%m.%d %H:%M");

    // Opened before the read, so that looking for the call and changing it belong to one
    // transaction.
    auto transaction = BeginTransaction();
    // Read as none, the call would be stored a second time.
    const auto calls = Read(EarliestCall, client, room);
    if (!calls)
        return false;
    // Updating by rowid leaves the room's other calls alone. InsertRow gets no column names, so
    // its values must keep the table's order.
    if (const auto earliest = calls->First())
        Execute("UPDATE 'WakeupCalls' SET WakeNumber=?,WakeUpTime=?,Performed=0,Description=? WHERE rowid=?", number,
                time, description, earliest.Int64(0));
    else
        InsertRow("WakeupCalls", {client, room, number, time, false, description});
    return transaction.Commit();
}

bool TSQLWakeupCalls::SetWakeupPerformed(int client, std::string_view room) {
    return Execute("UPDATE 'WakeupCalls' SET Performed=1 WHERE Client=? AND RoomName=?", client, room).Ok();
}

}  // namespace orvan
