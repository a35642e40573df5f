#pragma once

#include <functional>
#include <list>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/thread/shared_lock.h"
#include "sql/statement.h"

struct sqlite3_backup;

namespace orvan::SQLite {

/// What a connection and its shares have in common: the SQLite handle, its prepared statements and its open
/// transactions. Internal to this folder. It is its own lock, which the caller of every operation holds.
class TSQLHandle : public TSharedLock {
public:
    enum class TUse {
        Write,   ///< the program's statement, kept prepared
        Read,    ///< the same, and it may name a table that is missing
        Script,  ///< a text that is run once
    };

    TSQLHandle() = default;
    ~TSQLHandle() { Close(); }

    int Open(const std::string& path, bool readOnly);
    int Close();

    /// SQLite's defensive mode, on from the open: no statement can write the schema's text or the file's pages. Off
    /// only for the program's own statements that it refuses too, such as switching the journal off.
    void SetDefensive(bool on);

    /// Null while closed.
    sqlite3* Get() const { return Database; }
    const TSQLStatus& LastStatus() const { return Last; }

    TSQLResult Run(std::string_view sql, std::span<const TSQLValue> values, TUse use);
    std::optional<TSQLResult> RunReadOnly(std::string_view sql);

    /// Starts a transaction inside those that are open. Its first failure is written to `failure`, up to End.
    void Begin(TSQLStatus& failure);
    /// Ends the innermost transaction: commits it if asked to and nothing has failed, else rolls it back.
    void End(bool commit);
    bool InTransaction() const { return !Levels.empty(); }
    bool IsInnermost(const TSQLStatus& failure) const { return Levels.back().Failure == &failure; }

    void AfterCommit(std::function<void()> action);
    void AfterRollback(std::function<void()> action);

    /// Starts a copy of this database. It lasts until EndBackup or Close, and is empty if it could not start.
    std::weak_ptr<sqlite3_backup> StartBackup(sqlite3* target);
    void EndBackup(const std::weak_ptr<sqlite3_backup>& backup);

private:
    using TActions = std::vector<std::function<void()>>;

    /// One open transaction.
    struct TLevel {
        TSQLStatus* Failure = nullptr;
        bool Begun = false;
        TActions OnCommit;
        TActions OnRollback;
    };

    /// What the text that is being compiled may do. A script comes from outside.
    enum class TTrust { ReadOnly, Script, Ordinary, Transactions };

    TSQLResult CompileAndRun(std::string_view sql, std::span<const TSQLValue> values, TUse use);
    TSQLResult RunStatement(TStatement& statement, std::span<const TSQLValue> values, TUse use);
    TSQLResult Fail(const TSQLStatus& failure, TUse use);
    void KeepPrepared(std::string_view sql, TStatement statement);
    TSQLStatus Control(const char* sql);
    bool SQLiteHasTransaction() const;
    void FailTransaction(const TSQLStatus& failure);
    void RollBack(const TLevel& level);
    void HandOn(TLevel& level);

    static int Authorize(void* self, int action, const char* detail, const char* value, const char* database,
                         const char*);

    sqlite3* Database = nullptr;
    TSQLStatus Last;
    std::map<std::string, TStatement, std::less<>> Prepared;
    std::vector<TLevel> Levels;  // outermost first; all are the lock holder's
    std::list<std::shared_ptr<sqlite3_backup>> Backups;
    TTrust Trust = TTrust::Ordinary;
    bool Reusable = true;  // cleared by Authorize for a statement that must be judged anew each time
};

}  // namespace orvan::SQLite
