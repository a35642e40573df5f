#include "sql/handle.h"

#include <sqlite3.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <ranges>
#include <utility>

#include "base/text/xstream.h"
#include "sql/budget.h"
#include "sql/read_watch.h"

namespace orvan::SQLite {
namespace {

/// Far more than the program has statements, but a bound on those that are put together at run time.
constexpr size_t MaxPrepared = 512;
constexpr int BusyRetries = 25;

int BusyHandler(void*, int earlierCalls) {
    platform::Sleep(1ms);
    return earlierCalls < BusyRetries;
}

TSQLStatus NotOpen() {
    return {.Code = SQLITE_ERROR, .Error = "database is not open"};
}

// What a script may ask of a pragma: only to read. A setting of the connection (query_only, writable_schema, the
// journal) would stay with it after the script, for every later statement of the program.
constexpr std::array ReadingPragmas = {
    "application_id", "auto_vacuum",    "collation_list", "compile_options", "database_list", "encoding",
    "foreign_keys",   "freelist_count", "function_list",  "journal_mode",    "module_list",   "page_count",
    "page_size",      "pragma_list",    "schema_version", "synchronous",     "table_list",    "user_version",
};
// These read about the object that their value names, and change nothing.
constexpr std::array NamingPragmas = {
    "foreign_key_check", "foreign_key_list", "index_info", "index_list",  "index_xinfo",
    "integrity_check",   "quick_check",      "table_info", "table_xinfo",
};

bool ScriptMayRun(std::string_view pragma, const char* value) {
    std::string name(pragma);
    std::ranges::transform(name, name.begin(), [](unsigned char ch) { return std::tolower(ch); });
    const auto among = [&](const auto& names) { return std::ranges::find(names, name) != names.end(); };
    return among(NamingPragmas) || (!value && among(ReadingPragmas));
}

/// A temporary table, view or trigger lives as long as the connection, which is the program's, and stands in front of
/// the program's table of the same name for every later statement: what the program writes there is never stored.
bool CreatesTemporary(int action, const char* database) {
    constexpr std::array Temporary = {SQLITE_CREATE_TEMP_INDEX, SQLITE_CREATE_TEMP_TABLE, SQLITE_CREATE_TEMP_TRIGGER,
                                      SQLITE_CREATE_TEMP_VIEW};
    constexpr std::array Creating = {SQLITE_CREATE_INDEX, SQLITE_CREATE_TABLE, SQLITE_CREATE_TRIGGER,
                                     SQLITE_CREATE_VIEW, SQLITE_CREATE_VTABLE};
    const bool inTemporary = database && std::string_view(database) == "temp";
    return std::ranges::count(Temporary, action) > 0 || (inTemporary && std::ranges::count(Creating, action) > 0);
}

/// The start of a statement, on one line, without the semicolon that ends it.
std::string FirstWords(std::string_view text) {
    constexpr size_t Length = 60;
    while (!text.empty() && (text.back() == ';' || std::isspace(static_cast<unsigned char>(text.back()))))
        text.remove_suffix(1);
    std::string words;
    for (const char ch : text) {
        const bool blank = std::isspace(static_cast<unsigned char>(ch));
        if (words.size() == Length) {
            words += "...";
            break;
        }
        if (!blank)
            words += ch;
        else if (!words.empty() && words.back() != ' ')
            words += ' ';
    }
    while (words.ends_with(' '))
        words.pop_back();
    return words;
}

}  // namespace

int TSQLHandle::Open(const std::string& path, bool readOnly) {
    TSQLBudget::CountAllocations();
    const int mode = readOnly ? SQLITE_OPEN_READONLY : SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE;
    const int code = sqlite3_open_v2(path.c_str(), &Database, mode | SQLITE_OPEN_FULLMUTEX, nullptr);
    if (code != SQLITE_OK) {
        Close();
        Last = Failed(code);
        return code;
    }
    sqlite3_busy_handler(Database, BusyHandler, nullptr);
    sqlite3_set_authorizer(Database, Authorize, this);
    SetDefensive(true);
    // Debian's build lets a plain SELECT register any address as a tokenizer, which the next one then calls.
    sqlite3_db_config(Database, SQLITE_DBCONFIG_ENABLE_FTS3_TOKENIZER, 0, nullptr);
    Last = {};
    return code;
}

void TSQLHandle::SetDefensive(bool on) {
    if (Database)
        sqlite3_db_config(Database, SQLITE_DBCONFIG_DEFENSIVE, on ? 1 : 0, nullptr);
}

int TSQLHandle::Close() {
    Backups.clear();
    Prepared.clear();
    const int code = sqlite3_close_v2(std::exchange(Database, nullptr));
    FailTransaction(NotOpen());
    return code;
}

// Only TSQLTransaction may end the transaction that it began. A script's own BEGIN and COMMIT are harmless inside one,
// so they are skipped. For someone who may only read, a pragma is refused here, because some act as they compile; a
// script may only read through one.
int TSQLHandle::Authorize(void* self, int action, const char* detail, const char* value, const char* database,
                          const char*) {
    auto& handle = *static_cast<TSQLHandle*>(self);
    if (handle.Trust == TTrust::Script && CreatesTemporary(action, database))
        return SQLITE_DENY;
    const bool controlsTransaction = action == SQLITE_TRANSACTION || action == SQLITE_SAVEPOINT;
    if (!controlsTransaction && action != SQLITE_PRAGMA && action != SQLITE_ATTACH && action != SQLITE_DETACH)
        return SQLITE_OK;

    handle.Reusable = false;
    if (handle.Trust == TTrust::ReadOnly)
        return SQLITE_DENY;
    if (action == SQLITE_PRAGMA && handle.Trust == TTrust::Script && !ScriptMayRun(detail, value))
        return SQLITE_DENY;
    // An import script runs in a transaction and may come from any web account. ATTACH would let it write any file.
    if (action == SQLITE_ATTACH && handle.InTransaction())
        return SQLITE_DENY;
    if (!controlsTransaction || handle.Trust == TTrust::Transactions || !handle.InTransaction())
        return SQLITE_OK;
    return action == SQLITE_TRANSACTION && std::string_view(detail) != "ROLLBACK" ? SQLITE_IGNORE : SQLITE_DENY;
}

TSQLResult TSQLHandle::Run(std::string_view sql, std::span<const TSQLValue> values, TUse use) {
    const auto prepared = Prepared.find(sql);
    TSQLResult result =
        prepared != Prepared.end() ? RunStatement(prepared->second, values, use) : CompileAndRun(sql, values, use);

    // Every thread's later writes would fall into a transaction that is left open, and be lost with it.
    if (!InTransaction() && SQLiteHasTransaction()) {
        Control("ROLLBACK");
        if (result.Ok())
            result = TSQLResult({.Code = SQLITE_MISUSE, .Error = "transaction left open, rolled back"});
    }
    Last = result.Status();
    return result;
}

TSQLResult TSQLHandle::CompileAndRun(std::string_view sql, std::span<const TSQLValue> values, TUse use) {
    if (!Database)
        return Fail(NotOpen(), use);
    // SQLite would stop there and report success.
    if (sql.find('\0') != sql.npos)
        return Fail({.Code = SQLITE_ERROR, .Error = "NUL byte in SQL text"}, use);

    const std::string text(sql);
    const bool script = use == TUse::Script;
    TSQLResult result;
    int done = 0;
    // Where a script failed, for whoever has to mend it.
    const auto locate = [&](TSQLStatus failure, std::string_view statement) {
        if (script)
            failure.Statement = Concat(done + 1, ": ", FirstWords(statement));
        return failure;
    };
    for (const char *rest = text.c_str(), *start = rest; *rest; start = rest) {
        const bool first = start == text.c_str();
        Reusable = !script;
        TStatement statement;
        Trust = script ? TTrust::Script : TTrust::Ordinary;
        const TSQLStatus compiled = statement.Prepare(Database, rest);
        Trust = TTrust::Ordinary;
        // One that does not compile has no known end; its first words end at a semicolon.
        if (!compiled)
            return Fail(locate(compiled, std::string_view(start).substr(0, std::string_view(start).find(';'))), use);
        if (statement.Empty())
            continue;
        result = RunStatement(statement, values, use);
        if (!result.Ok())
            return TSQLResult(locate(result.Status(), std::string_view(start, rest)));
        ++done;
        if (Reusable && first && !*rest)
            KeepPrepared(sql, std::move(statement));
    }
    return result;
}

TSQLResult TSQLHandle::RunStatement(TStatement& statement, std::span<const TSQLValue> values, TUse use) {
    // The transaction may never have begun, or SQLite may have ended it; a write would then be stored on its own.
    if (InTransaction() && !Levels.back().Failure->Ok() && !statement.IsReadOnly())
        return TSQLResult(*Levels.back().Failure);

    TSQLResult result = statement.Run(values);
    if (!result.Ok())
        return Fail(result.Status(), use);
    return result;
}

TSQLResult TSQLHandle::Fail(const TSQLStatus& failure, TUse use) {
    // A closed database reads as empty on purpose; a table that is missing from an open one is a failure like others.
    if (use == TUse::Read && Database)
        ++TReadWatch::Failures;
    const bool readOfMissingTable = use == TUse::Read && failure.Code == SQLITE_ERROR && SQLiteHasTransaction();
    if (!readOfMissingTable)
        FailTransaction(failure);
    return TSQLResult(failure);
}

void TSQLHandle::KeepPrepared(std::string_view sql, TStatement statement) {
    if (Prepared.size() >= MaxPrepared)
        Prepared.clear();
    Prepared.emplace(sql, std::move(statement));
}

std::optional<TSQLResult> TSQLHandle::RunReadOnly(std::string_view sql) {
    if (!Database)
        return TSQLResult(NotOpen());

    const std::string text(sql);
    const char* rest = text.c_str();
    TStatement statement;
    TStatement next;
    Trust = TTrust::ReadOnly;
    const TSQLStatus compiled = statement.Prepare(Database, rest);
    const bool alone = compiled && next.Prepare(Database, rest) && next.Empty();
    Trust = TTrust::Ordinary;

    if (!compiled && compiled.Code != SQLITE_AUTH)
        return TSQLResult(compiled);
    if (!alone || statement.Empty() || !statement.IsReadOnly())
        return std::nullopt;
    return RunStatement(statement, {}, TUse::Read);
}

TSQLStatus TSQLHandle::Control(const char* sql) {
    if (!Database)
        return Last = NotOpen();
    Trust = TTrust::Transactions;
    const int code = sqlite3_exec(Database, sql, nullptr, nullptr, nullptr);
    Trust = TTrust::Ordinary;
    if (code == SQLITE_OK)
        return {};
    Last = Failed(Database);
    ReportFailure(Last, sql);
    return Last;
}

bool TSQLHandle::SQLiteHasTransaction() const {
    return Database && !sqlite3_get_autocommit(Database);
}

void TSQLHandle::FailTransaction(const TSQLStatus& failure) {
    // After a full disk or an I/O error SQLite may have rolled back everything, the outer levels too.
    const size_t affected = SQLiteHasTransaction() ? 1 : Levels.size();
    for (const TLevel& level : Levels | std::views::reverse | std::views::take(affected)) {
        if (level.Failure->Ok())
            *level.Failure = failure;
    }
}

void TSQLHandle::Begin(TSQLStatus& failure) {
    if (InTransaction() && !Levels.back().Failure->Ok())
        failure = *Levels.back().Failure;
    else
        failure = Control(InTransaction() ? "SAVEPOINT nested" : "BEGIN IMMEDIATE");
    Levels.push_back({.Failure = &failure, .Begun = failure.Ok()});
}

void TSQLHandle::End(bool commit) {
    TLevel level = std::move(Levels.back());
    Levels.pop_back();
    if (commit && level.Failure->Ok())
        *level.Failure = Control(InTransaction() ? "RELEASE nested" : "COMMIT");

    if (commit && level.Failure->Ok())
        HandOn(level);
    else
        RollBack(level);
}

void TSQLHandle::HandOn(TLevel& level) {
    for (auto& action : level.OnRollback)
        AfterRollback(std::move(action));
    for (auto& action : level.OnCommit)
        AfterCommit(std::move(action));
}

void TSQLHandle::RollBack(const TLevel& level) {
    if (level.Begun) {
        const TSQLStatus undone = SQLiteHasTransaction()
                                      ? Control(InTransaction() ? "ROLLBACK TO nested; RELEASE nested" : "ROLLBACK")
                                      : Failed(SQLITE_ABORT);
        if (!undone)
            FailTransaction(undone);
    }
    for (const auto& action : level.OnRollback | std::views::reverse)
        action();
}

void TSQLHandle::AfterCommit(std::function<void()> action) {
    if (InTransaction())
        Levels.back().OnCommit.push_back(std::move(action));
    else
        action();
}

void TSQLHandle::AfterRollback(std::function<void()> action) {
    if (InTransaction())
        Levels.back().OnRollback.push_back(std::move(action));
}

std::weak_ptr<sqlite3_backup> TSQLHandle::StartBackup(sqlite3* target) {
    sqlite3_backup* const backup = Database ? sqlite3_backup_init(target, "main", Database, "main") : nullptr;
    if (!backup)
        return {};
    return Backups.emplace_back(backup, sqlite3_backup_finish);
}

void TSQLHandle::EndBackup(const std::weak_ptr<sqlite3_backup>& backup) {
    Backups.remove(backup.lock());
}

}  // namespace orvan::SQLite
