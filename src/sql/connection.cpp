#include "sql/connection.h"

#include <sqlite3.h>

#include <algorithm>

#include "base/exception.h"
#include "sql/handle.h"
#include "sql/transaction.h"

namespace orvan::SQLite {
namespace {

/// Indexed by TJournalMode.
constexpr std::array<std::string_view, 7> JournalModes = {"", "delete", "truncate", "persist", "memory", "wal", "off"};

constexpr std::string_view FindInSchema = "SELECT name FROM sqlite_master WHERE type=? AND name=? LIMIT 1";

}  // namespace

// A share copies the owner's pointer, and so has the same lock, last status and transaction
// levels. Without an owner the handle is made here, before any Open, so that Lock() works on a
// closed connection.
TSQLBaseConnection::TSQLBaseConnection(const TSQLBaseConnection* owner)
    : Handle(owner ? owner->Handle : std::make_shared<TSQLHandle>()) {}

bool TSQLBaseConnection::IsOpen() const {
    const auto lock = Lock();
    return Handle->Get() != nullptr;
}

const TSharedLock& TSQLBaseConnection::GetLock() const {
    return *Handle;
}

TSQLStatus TSQLBaseConnection::ExecuteWith(std::string_view sql, std::span<const TSQLValue> values) {
    const auto lock = Lock();
    TSQLStatus status = Handle->Run(sql, values, TSQLHandle::TUse::Write).Status();
    // A closed database is returned as a failure but not reported.
    if (!status && Handle->Get())
        ReportFailure(status, sql);
    return status;
}

TSQLResult TSQLBaseConnection::SelectWith(std::string_view sql, std::span<const TSQLValue> values) const {
    const auto lock = Lock();
    // With Read, a failure with SQLITE_ERROR inside a transaction, such as a missing table, leaves
    // the transaction usable; the same failure under Write dooms it.
    return Handle->Run(sql, values, TSQLHandle::TUse::Read);
}

TSQLRead TSQLBaseConnection::ReadWith(std::string_view sql, std::span<const TSQLValue> values) const {
    TSQLResult result = SelectWith(sql, values);
    if (!result.Ok())
        return TReadFailure(result.Status());
    return result;
}

TSQLResult TSQLBaseConnection::Query(std::string_view sql) {
    const auto lock = Lock();
    return Handle->Run(sql, {}, TSQLHandle::TUse::Script);
}

std::optional<TSQLResult> TSQLBaseConnection::QueryReadOnly(std::string_view sql) const {
    const auto lock = Lock();
    return Handle->RunReadOnly(sql);
}

bool TSQLBaseConnection::InTransaction() const {
    return Handle->InTransaction();
}

void TSQLBaseConnection::AfterCommit(std::function<void()> action) {
    const auto lock = Lock();
    Handle->AfterCommit(std::move(action));
}

void TSQLBaseConnection::AfterRollback(std::function<void()> action) {
    const auto lock = Lock();
    // Outside a transaction the action is dropped, as there is nothing left to roll back.
    Handle->AfterRollback(std::move(action));
}

int TSQLBaseConnection::GetLastCode() const {
    const auto lock = Lock();
    return Handle->LastStatus().Code;
}

std::string TSQLBaseConnection::GetLastError() const {
    const auto lock = Lock();
    return Handle->LastStatus().Error;
}

TRead<bool> TSQLBaseConnection::HasTable(std::string_view name) const {
    return Read(FindInSchema, "table", name).Then([](TSQLResult rows) { return !rows.Empty(); });
}

TRead<bool> TSQLBaseConnection::HasView(std::string_view name) const {
    return Read(FindInSchema, "view", name).Then([](TSQLResult rows) { return !rows.Empty(); });
}

bool TSQLBaseConnection::TableExists(std::string_view name) const {
    const TRead<bool> found = HasTable(name);
    return found && *found;
}

bool TSQLBaseConnection::CreateTable(std::string_view table, TSQLTableDef columns, bool recreate) {
    TSQLTransaction transaction(*this);
    if (recreate) {
        const TRead<bool> found = HasTable(table);
        // Taking an unreadable schema for a missing table would skip the drop and could leave the
        // old table in place.
        if (!found)
            return false;
        if (*found)
            DropTable(table);
    }
    // Neither this result nor that of DropTable needs a check: a failed write marks the
    // transaction level, later writes on it are refused, and its end rolls back instead of
    // committing.
    Execute(BuildCreateStatement(table, columns));
    return transaction.Commit();
}

bool TSQLBaseConnection::DeleteAll(std::string_view table) {
    // A "?" can stand for a value but not for a table name, so the name is quoted into the text.
    return Execute("DELETE FROM " + QuoteName(table)).Ok();
}

bool TSQLBaseConnection::DropTable(std::string_view table) {
    return Execute("DROP TABLE " + QuoteName(table)).Ok();
}

bool TSQLBaseConnection::DropView(std::string_view view) {
    return Execute("DROP VIEW " + QuoteName(view)).Ok();
}

TSQLStatus TSQLBaseConnection::Vacuum() {
    // SQLite refuses VACUUM inside a transaction, and that failure would also doom an open
    // TSQLTransaction.
    return Execute("VACUUM;");
}

TSQLStatus TSQLBaseConnection::IntegrityCheck() const {
    const TSQLRead check = Read("PRAGMA integrity_check;");
    if (!check)
        return check.Status();
    // A sound database answers with the single row "ok". Any other text, even an empty one, counts
    // as damage.
    if (const std::string verdict = check->First().Text(0); verdict != "ok")
        return {.Code = SQLITE_CORRUPT, .Error = verdict.empty() ? "the check gave no verdict" : verdict};
    return {};
}

bool TSQLBaseConnection::SetExclusive(bool exclusive) {
    return Execute(exclusive ? "PRAGMA locking_mode=EXCLUSIVE;" : "PRAGMA locking_mode=NORMAL;").Ok();
}

TRead<bool> TSQLBaseConnection::IsExclusive() const {
    return Read("PRAGMA locking_mode;").Then([](TSQLResult mode) { return mode.First().Text(0) == "exclusive"; });
}

TJournalMode TSQLBaseConnection::JournalMode(TJournalMode mode) {
    // Held over all the steps, so that no other thread's statement runs while the defensive mode
    // is off or changes the mode before it is read back.
    const auto lock = Lock();
    // The cast turns a negative number into a huge one, so -1 and 7 both only ask, while 5 picks
    // "wal".
    if (const auto wanted = static_cast<size_t>(mode); wanted > 0 && wanted < JournalModes.size()) {
        // The defensive mode refuses to switch the journal off, which a setting may ask for.
        Handle->SetDefensive(false);
        Execute("PRAGMA journal_mode=" + std::string(JournalModes[wanted]));
        Handle->SetDefensive(true);
    }
    const TSQLRead inForce = Read("PRAGMA journal_mode;");
    if (!inForce)
        return TJournalMode::Unknown;
    // The position is the enum's number: "wal" is found at 5, which is TJournalMode::Wal.
    const auto found = std::ranges::find(JournalModes, inForce->First().Text(0));
    return found == JournalModes.end() ? TJournalMode::Unknown
                                       : static_cast<TJournalMode>(found - JournalModes.begin());
}

TRead<TSynchronous> TSQLBaseConnection::SetSynchronous(TSynchronous level) {
    const auto lock = Lock();
    const char* name = level == TSynchronous::Off ? "OFF" : level == TSynchronous::Normal ? "NORMAL" : "FULL";
    Execute(std::string("PRAGMA synchronous=") + name);
    // SQLite does not change the level inside a transaction, so the answer is read back rather
    // than taken from the request.
    return Read("PRAGMA synchronous;").Then([](TSQLResult inForce) {
        return static_cast<TSynchronous>(inForce.First().Int(0));
    });
}

void TSQLBaseConnection::SetBusyTimeout(std::chrono::milliseconds timeout) {
    const auto lock = Lock();
    // This replaces the busy handler that Handle->Open installs. Each Open installs that one
    // again, so the timeout has to be set after every opening.
    if (Handle->Get())
        sqlite3_busy_timeout(Handle->Get(), static_cast<int>(timeout.count()));
}

int64_t TSQLBaseConnection::GetTotalChanges() const {
    const auto lock = Lock();
    return Handle->Get() ? sqlite3_total_changes64(Handle->Get()) : 0;
}

TSQLConnection::~TSQLConnection() {
    // Shares may still hold the handle, so letting go of this connection's pointer would not close
    // the database for them.
    TSQLConnection::Close();
}

int TSQLConnection::Open(const std::string& path, bool readOnly) {
    const auto lock = Lock();
    // A second opening would overwrite the handle's database pointer, and the first database could
    // no longer be closed.
    MY_ASSERT_TEXT(!Handle->Get(), "!SQLHandle");
    return Handle->Open(path, readOnly);
}

int TSQLConnection::Close() {
    const auto lock = Lock();
    return Handle->Close();
}

int TSQLShareConnection::Open(const std::string&, bool) {
    return IsOpen() ? SQLITE_OK : SQLITE_CANTOPEN;
}

std::string GetLibraryVersion() {
    return sqlite3_libversion();
}

int64_t GetMemoryUsed() {
    // The figure covers the whole process, not one connection.
    return sqlite3_memory_used();
}

bool HasCompileOption(const char* option) {
    return sqlite3_compileoption_used(option) != 0;
}

}  // namespace orvan::SQLite
