#include <sqlite3.h>

#include "sql/connection.h"
#include "sql/handle.h"

namespace orvan::SQLite {
namespace {

constexpr int PagesPerStep = 5;
constexpr int AllPages = -1;
constexpr auto PauseBetweenSteps = 10ms;

/// A file that stays locked for this many steps in a row fails the copy.
constexpr int MaxBlockedSteps = 100;
/// The copy starts over whenever a write through the source is rolled back, and on a full disk every write is. So it
/// may take this many times the steps of one pass over the pages it has now, and fails after.
constexpr int MaxPasses = 4;

/// Copies until the source is exhausted. What is written through `source` between the steps reaches the copy too.
TSQLStatus CopyInSteps(TSQLHandle& source, const std::weak_ptr<sqlite3_backup>& backup,
                       const std::function<bool()>& cancelled) {
    int pages = 0;
    const auto step = [&] {
        const scope_lock lock(source);
        const auto running = backup.lock();
        if (!running)
            return SQLITE_ABORT;
        const int code = sqlite3_backup_step(running.get(), PagesPerStep);
        pages = sqlite3_backup_pagecount(running.get());
        return code;
    };
    for (int blocked = 0, steps = 0;; platform::Sleep(PauseBetweenSteps)) {
        const int code = cancelled && cancelled() ? SQLITE_INTERRUPT : step();
        if (code == SQLITE_OK)
            blocked = 0;
        else if ((code != SQLITE_BUSY && code != SQLITE_LOCKED) || ++blocked == MaxBlockedSteps)
            return code == SQLITE_DONE ? TSQLStatus() : Failed(code);
        if (++steps > MaxPasses * (pages / PagesPerStep + 1) + MaxBlockedSteps)
            return {.Code = SQLITE_ABORT, .Error = "the copy started over too often, as writes failed meanwhile"};
    }
}

TSQLStatus CheckRestorable(const TSQLBaseConnection& backup, std::string_view requiredTable) {
    const TSQLRead tables = backup.Read("SELECT name FROM sqlite_master LIMIT 1");
    if (!tables)
        return tables.Status();
    if (TSQLStatus sound = backup.IntegrityCheck(); !sound)
        return sound;
    const TRead<bool> required = requiredTable.empty() ? TRead<bool>(true) : backup.HasTable(requiredTable);
    if (!required)
        return required.Status();
    if (tables->Empty() || !*required)
        return {.Code = SQLITE_NOTADB, .Error = "file is not a backup of this database"};
    return {};
}

}  // namespace

TSQLStatus TSQLBaseConnection::BackupTo(const std::string& file, const std::function<bool()>& cancelled) {
    if (file.empty() || !IsOpen())
        return Failed(SQLITE_CANTOPEN);
    TSQLConnection target;
    if (const int code = target.Open(file); code != SQLITE_OK)
        return Failed(code);

    std::weak_ptr<sqlite3_backup> backup;
    {
        const auto lock = Lock();
        backup = Handle->StartBackup(target.Handle->Get());
    }
    const TSQLStatus copied = CopyInSteps(*Handle, backup, cancelled);
    {
        const auto lock = Lock();
        Handle->EndBackup(backup);
    }
    if (!copied)
        return copied;

    // The copy has taken over the journal mode. Without a write-ahead log it is one file, whoever opens it later.
    target.JournalMode(TJournalMode::Delete);
    return {};
}

TSQLStatus TSQLBaseConnection::RestoreFrom(const std::string& file, std::string_view requiredTable) {
    TSQLConnection source;
    if (file.empty() || source.Open(file, true) != SQLITE_OK)
        return Failed(SQLITE_CANTOPEN);
    if (TSQLStatus restorable = CheckRestorable(source, requiredTable); !restorable)
        return restorable;

    const auto lock = Lock();
    if (!Handle->Get())
        return Failed(SQLITE_CANTOPEN);
    sqlite3_backup* const backup = sqlite3_backup_init(Handle->Get(), "main", source.Handle->Get(), "main");
    if (!backup)
        return Failed(Handle->Get());
    const int code = sqlite3_backup_step(backup, AllPages);
    sqlite3_backup_finish(backup);
    return code == SQLITE_DONE ? TSQLStatus() : Failed(code);
}

}  // namespace orvan::SQLite
