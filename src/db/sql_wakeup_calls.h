#pragma once

#include <optional>
#include <string_view>

#include "db/sql_base.h"
#include "model/guest_records.h"

namespace orvan {

struct TWakeupCall {
    TGuestWakeup Wakeup;  ///< Client, WakeNumber and WakeUpTime are set.
    bool Performed = false;
};

/// The wake-up calls that are ordered for rooms. Thread-safe. A write gives false when the database refuses it.
class TSQLWakeupCalls : public TSQLBase {
public:
    /// Runs CreateTables.
    explicit TSQLWakeupCalls(TSQLBase& main);

    bool CreateTables();

    /// The room's earliest call: nothing when the room has none, and the failure when the calls cannot be read.
    SQLite::TRead<std::optional<TWakeupCall>> GetWakeupCall(int client, std::string_view room) const;

    /// Gives the room's earliest call this time and number and marks it as not performed, or adds the call.
    bool WriteWakeupCall(int client, std::string_view room, const TGuestWakeup& wakeup);

    /// Marks all calls of the room.
    bool SetWakeupPerformed(int client, std::string_view room);
};

}  // namespace orvan
