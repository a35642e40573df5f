#pragma once

#include <atomic>
#include <optional>
#include <string>

#include "db/sql_generic.h"
#include "db/sql_inhouse_state.h"
#include "db/sql_interface_config.h"
#include "db/sql_mappings.h"
#include "db/sql_wakeup_calls.h"

namespace orvan {

class TLog;

/// The file "data.kiv" with its table objects, which last through every reconnect. Thread-safe.
class TInterfaceDatabase {
public:
    /// Connects. The table objects exist even when that fails.
    TInterfaceDatabase(const std::string& path, TLog& log, TInhouseHooks hooks);

    /// Opens the file unless it is open, creates what is missing and applies the Debug/SQL settings. A missing file is
    /// created. One that is empty, is no database or fails the integrity check is logged and stays closed and
    /// untouched, byte for byte, and so does its WAL. A file that is opened gains the columns that its tables lack
    /// (see db/schema.h); one whose tables cannot take them, or whose table is a view or the like, is logged as
    /// unusable and closed. A read that fails, or a journal mode that cannot be switched to, fails the connect and
    /// leaves the file open.
    bool Connect();
    void Disconnect();
    /// Both as one step for other threads.
    bool Reconnect();
    /// Whether the last connect succeeded, and nothing has disconnected since.
    bool IsConnected() const { return Connected; }

    /// True when the last connect failed for the file's content. Any other cause, such as a full disk, may pass.
    bool IsDamaged() const { return Damaged; }
    /// What was found then, as the log says it.
    std::string GetDamage() const;

    /// Renames a closed database aside, so that the next connect starts a new one. Returns the new name: empty when
    /// there was no file, nothing when it could not be renamed.
    static std::optional<std::string> SetAside(const std::string& path);

private:
    enum class TVerdict { Sound, Damaged, Unknown };

    TSQLBase& Opened();
    bool Open();
    TVerdict Examine();
    TVerdict ExamineReadOnly();
    TVerdict ExamineWritable();
    static TVerdict Judge(const SQLite::TSQLStatus& check);
    bool AddMissingColumns();
    bool CheckTables();
    void ForgetCreatedFile();
    bool CreateTables();
    bool ApplySettings();
    void ReportDamage(std::string text);

    TLog& Log;
    std::atomic<bool> Damaged = false;
    std::atomic<bool> Connected = false;
    std::string Damage;    // guarded by the database lock
    bool Created = false;  // by the last open; guarded by the database lock

public:
    TSQLBase Main;
    TSQLInterfaceConfig Config{Opened()};
    TSQLGeneric Generic{Main};
    TSQLWakeupCalls WakeupCalls{Main};
    TSQLInhouseState InhouseState;
    TSQLMappings Mappings{Main};
};

}  // namespace orvan
