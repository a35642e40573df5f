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
    if (!status && Handle->Get())
        ReportFailure(status, sql);
    return status;
}

TSQLResult TSQLBaseConnection::SelectWith(std::string_view sql, std::span<const TSQLValue> values) const {
    const auto lock = Lock();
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

bool TSQLBaseConnection::TableExists(std::string_view name) const {
    return !Select(FindInSchema, "table", name).Empty();
}

bool TSQLBaseConnection::ViewExists(std::string_view name) const {
    return !Select(FindInSchema, "view", name).Empty();
}

bool TSQLBaseConnection::CreateTable(std::string_view table, TSQLTableDef columns, bool recreate) {
    TSQLTransaction transaction(*this);
    if (recreate && TableExists(table))
        DropTable(table);
    Execute(BuildCreateStatement(table, columns));
    return transaction.Commit();
}

bool TSQLBaseConnection::DeleteAll(std::string_view table) {
    return Execute("DELETE FROM " + QuoteName(table)).Ok();
}

bool TSQLBaseConnection::DropTable(std::string_view table) {
    return Execute("DROP TABLE " + QuoteName(table)).Ok();
}

bool TSQLBaseConnection::DropView(std::string_view view) {
    return Execute("DROP VIEW " + QuoteName(view)).Ok();
}

TSQLStatus TSQLBaseConnection::Vacuum() {
    return Execute("VACUUM;");
}

bool TSQLBaseConnection::IntegrityCheck() const {
    return Select("PRAGMA integrity_check;").First().Text(0) == "ok";
}

bool TSQLBaseConnection::SetExclusive(bool exclusive) {
    return Execute(exclusive ? "PRAGMA locking_mode=EXCLUSIVE;" : "PRAGMA locking_mode=NORMAL;").Ok();
}

bool TSQLBaseConnection::IsExclusive() const {
    return Select("PRAGMA locking_mode;").First().Text(0) == "exclusive";
}

TJournalMode TSQLBaseConnection::JournalMode(TJournalMode mode) {
    const auto lock = Lock();
    if (const auto wanted = static_cast<size_t>(mode); wanted > 0 && wanted < JournalModes.size()) {
        // The defensive mode refuses to switch the journal off, which a setting may ask for.
        Handle->SetDefensive(false);
        Execute("PRAGMA journal_mode=" + std::string(JournalModes[wanted]));
        Handle->SetDefensive(true);
    }
    const auto found = std::ranges::find(JournalModes, Select("PRAGMA journal_mode;").First().Text(0));
    return found == JournalModes.end() ? TJournalMode::Unknown
                                       : static_cast<TJournalMode>(found - JournalModes.begin());
}

TSynchronous TSQLBaseConnection::SetSynchronous(TSynchronous level) {
    const auto lock = Lock();
    const char* name = level == TSynchronous::Off ? "OFF" : level == TSynchronous::Normal ? "NORMAL" : "FULL";
    Execute(std::string("PRAGMA synchronous=") + name);
    return static_cast<TSynchronous>(Select("PRAGMA synchronous;").First().Int(0));
}

void TSQLBaseConnection::SetBusyTimeout(std::chrono::milliseconds timeout) {
    const auto lock = Lock();
    if (Handle->Get())
        sqlite3_busy_timeout(Handle->Get(), static_cast<int>(timeout.count()));
}

int64_t TSQLBaseConnection::GetTotalChanges() const {
    const auto lock = Lock();
    return Handle->Get() ? sqlite3_total_changes64(Handle->Get()) : 0;
}

TSQLConnection::~TSQLConnection() {
    TSQLConnection::Close();
}

int TSQLConnection::Open(const std::string& path, bool readOnly) {
    const auto lock = Lock();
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
    return sqlite3_memory_used();
}

bool HasCompileOption(const char* option) {
    return sqlite3_compileoption_used(option) != 0;
}

}  // namespace orvan::SQLite
