#pragma once

#include <memory>

#include "base/thread/shared_lock.h"
#include "sql/result.h"

namespace orvan::SQLite {

class TSQLBaseConnection;
class TSQLHandle;

/// All the statements of a block, or none. It holds the database lock to the end of the block, so no other thread's
/// statement falls into it; take every earlier lock that the block needs first. It rolls back unless committed.
///
///     TSQLTransaction transaction(connection);
///     connection.Execute(...);
///     connection.Execute(...);
///     connection.AfterCommit([this] { ++Count; });
///     return transaction.Commit();
///
/// The first failure decides: once the start or a statement has failed, further writes are refused and Commit fails.
/// (A Select that does not compile, because its table is missing, is no such failure.)
///
/// Transactions nest on their thread. An inner one that fails or is given up undoes only its own work, which is the
/// way to try a write and go on without it. An inner Commit is final only with the outermost one.
class [[nodiscard]] TSQLTransaction {
public:
    explicit TSQLTransaction(TSQLBaseConnection& connection);
    ~TSQLTransaction();

    TSQLTransaction(const TSQLTransaction&) = delete;
    TSQLTransaction& operator=(const TSQLTransaction&) = delete;

    /// Ends the transaction. False when it had to be rolled back instead.
    [[nodiscard]] bool Commit();

    /// The first failure so far, that of Commit included.
    const TSQLStatus& Status() const { return Failure; }
    explicit operator bool() const { return Failure.Ok(); }

private:
    const std::shared_ptr<TSQLHandle> Handle;
    const scope_lock Lock;
    TSQLStatus Failure;  // the handle writes it while this is its innermost transaction
    bool Ended = false;
};

}  // namespace orvan::SQLite
