#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "base/thread/shared_lock.h"
#include "sql/read.h"
#include "sql/result.h"
#include "sql/table_def.h"
#include "sql/value.h"

namespace orvan::SQLite {

class TSQLHandle;

/// The numbers are those of the setting Debug/SQLJournalMode.
enum class TJournalMode { Unknown = 0, Delete, Truncate, Persist, Memory, Wal, Off };

/// The numbers are those of the setting Debug/SQLSyncMode.
enum class TSynchronous { Off = 0, Normal, Full };

/// Every statement operation on one SQLite database. Thread-safe: each call runs under one recursive lock, which a
/// connection has in common with its shares and which is there whether or not the database is open.
/// Failures are results, never exceptions; on a closed connection every statement fails with code 1.
class TSQLBaseConnection {
public:
    virtual ~TSQLBaseConnection() = default;

    TSQLBaseConnection(const TSQLBaseConnection&) = delete;
    TSQLBaseConnection& operator=(const TSQLBaseConnection&) = delete;

    /// Both return SQLite's result code.
    virtual int Open(const std::string& path, bool readOnly = false) = 0;
    virtual int Close() = 0;
    bool IsOpen() const;

    /// Keeps other threads' statements out until the end of the block: `const auto lock = connection.Lock();`
    scope_lock Lock() const { return scope_lock(GetLock()); }
    const TSharedLock& GetLock() const;

    /// Runs a statement with one value for each "?" (or "?1", "?2"), and keeps it prepared for the next time.
    /// A text without values may hold several statements. A failure is also written to standard error.
    template <class... TValues>
    TSQLStatus Execute(std::string_view sql, const TValues&... values) {
        return ExecuteWith(sql, std::array<TSQLValue, sizeof...(values)>{TSQLValue(values)...});
    }
    TSQLStatus ExecuteWith(std::string_view sql, std::span<const TSQLValue> values);

    /// The same for a statement that returns rows: the rows, or the failure, which the caller must look at before it
    /// can take the rows. A closed database is a failure too.
    template <class... TValues>
    TSQLRead Read(std::string_view sql, const TValues&... values) const {
        return ReadWith(sql, std::array<TSQLValue, sizeof...(values)>{TSQLValue(values)...});
    }
    TSQLRead ReadWith(std::string_view sql, std::span<const TSQLValue> values) const;

    /// Runs an operator's text or a script up to its first failure, and returns the rows of the last statement.
    /// A transaction that the text leaves open is rolled back and is a failure. Inside a TSQLTransaction the text's
    /// BEGIN and COMMIT do nothing, and its ROLLBACK fails.
    TSQLResult Query(std::string_view sql);

    /// Like Query, for someone who may not write: unless the text is exactly one statement that only reads, nothing
    /// runs and nothing is returned. A statement that does not compile gives its error.
    std::optional<TSQLResult> QueryReadOnly(std::string_view sql) const;

    /// Runs the action once the calling thread's outermost TSQLTransaction has been committed, and never when the work
    /// up to here is rolled back. Outside a transaction it runs at once. The database lock is held while it runs.
    void AfterCommit(std::function<void()> action);

    /// The counterpart: runs the action, under the lock, if the work up to here is rolled back. It must not throw.
    void AfterRollback(std::function<void()> action);

    /// Whether a TSQLTransaction is open. Hold Lock() to ask about one of the calling thread.
    bool InTransaction() const;

    /// The outcome of the last statement of any thread. Prefer the status that a call returns; to read these after an
    /// operation that returns none, hold Lock() around both.
    int GetLastCode() const;
    std::string GetLastError() const;

    /// Whether the schema holds a table, or a view, of that name; a schema that cannot be read is a failure.
    TRead<bool> HasTable(std::string_view name) const;
    TRead<bool> HasView(std::string_view name) const;

    /// HasTable for callers to whom a schema that cannot be read is as good as a missing table.
    bool TableExists(std::string_view name) const;

    /// Creates the table unless it exists; with `recreate` an existing one is dropped first.
    bool CreateTable(std::string_view table, TSQLTableDef columns, bool recreate = false);
    bool DeleteAll(std::string_view table);
    bool DropTable(std::string_view table);
    bool DropView(std::string_view view);

    TSQLStatus Vacuum();

    /// Success only when SQLite finds the database sound. Damage it finds fails with code 11 (SQLITE_CORRUPT) and its
    /// first finding as the error; a check that cannot run fails with the code of that.
    [[nodiscard]] TSQLStatus IntegrityCheck() const;

    bool SetExclusive(bool exclusive);
    TRead<bool> IsExclusive() const;

    /// Sets the journal mode and returns the mode now in force. Unknown, or any other number, only asks. When the
    /// mode cannot be read back, it is Unknown.
    TJournalMode JournalMode(TJournalMode mode = TJournalMode::Unknown);

    /// Returns the level now in force, or the failure to read it. An unknown number means Full.
    TRead<TSynchronous> SetSynchronous(TSynchronous level);

    /// How long a statement waits for another process's lock. Until this is called, about 25 ms.
    void SetBusyTimeout(std::chrono::milliseconds timeout);

    /// Rows changed since the database was opened.
    int64_t GetTotalChanges() const;

    /// Replaces the file's content with a consistent copy of the database. The lock is taken for a few pages at a time,
    /// so call it without the lock and other threads go on writing. After a failure an older copy is still intact.
    /// It fails, with code 9, once `cancelled` says true.
    TSQLStatus BackupTo(const std::string& file, const std::function<bool()>& cancelled = {});

    /// Replaces the database with the file's content, as one step for other threads. Nothing changes when the file is
    /// missing (code 14), empty or damaged, or lacks `requiredTable`.
    TSQLStatus RestoreFrom(const std::string& file, std::string_view requiredTable = {});

protected:
    /// A connection with a handle of its own, or with that of `owner`.
    explicit TSQLBaseConnection(const TSQLBaseConnection* owner = nullptr);

    const std::shared_ptr<TSQLHandle> Handle;

private:
    /// A failure shows only in the result's status, and a failed result has no rows.
    TSQLResult SelectWith(std::string_view sql, std::span<const TSQLValue> values) const;
    friend class TSQLBudget;
    friend class TSQLTransaction;
};

/// The connection that opens and closes a database. It can be opened again any number of times.
class TSQLConnection : public TSQLBaseConnection {
public:
    TSQLConnection() = default;
    ~TSQLConnection() override;

    /// Creates a missing file unless `readOnly`. Throws when the connection is open already.
    int Open(const std::string& path, bool readOnly = false) override;

    /// Waits for a running statement or transaction; a running backup fails.
    int Close() override;
};

/// Works on another connection's database, and is open exactly while that one is. It may outlive its owner.
class TSQLShareConnection final : public TSQLBaseConnection {
public:
    explicit TSQLShareConnection(const TSQLBaseConnection* owner) : TSQLBaseConnection(owner) {}

    /// Opens nothing: 0 while the owner is open, else 14.
    int Open(const std::string& path, bool readOnly = false) override;
    int Close() override { return 0; }
};

/// The version of the SQLite library.
std::string GetLibraryVersion();

/// The bytes that the library has allocated.
int64_t GetMemoryUsed();

/// Whether the library was built with an option such as "ENABLE_FTS3".
bool HasCompileOption(const char* option);

}  // namespace orvan::SQLite
