#include "core/interface_database.h"

#include <algorithm>

#include "base/files/files.h"
#include "base/log/log.h"
#include "base/text/xstream.h"

namespace orvan {
namespace {

/// SQLite's codes for a file that could not be looked at: busy, no memory, I/O error, disk full, cannot open.
constexpr int AccessFailures[] = {5, 7, 10, 13, 14};

}  // namespace

TInterfaceDatabase::TInterfaceDatabase(const std::string& path, TLog& log, TInhouseHooks hooks)
    : Log(log), Main(path), InhouseState(Main, std::move(hooks)) {
    if (Main.IsOpen())
        Connect();
}

bool TInterfaceDatabase::Connect() {
    const auto lock = Main.Lock();
    if (!Main.IsOpen() && !Open())
        return false;
    if (!CreateTables()) {
        Log.Log(Concat("database: cannot create the tables of ", Main.GetPath()), TLevel::Setup);
        return false;
    }
    ApplySettings();
    return true;
}

void TInterfaceDatabase::Disconnect() {
    const auto lock = Main.Lock();
    InhouseState.SetCacheEnabled(false);
    Main.Close();
}

bool TInterfaceDatabase::Reconnect() {
    const auto lock = Main.Lock();
    Disconnect();
    return Connect();
}

std::optional<std::string> TInterfaceDatabase::SetAside(const std::string& path) {
    if (!FileExists(path))
        return "";
    const std::string aside = path + xtime::Now().Format(".%Y%m%d%H%M%S%s");
    if (!RenameFile(path, aside, false))
        return std::nullopt;
    // After a kill the journal holds committed postings, so it stays with its database.
    for (const char* journal : {"-wal", "-shm", "-journal"}) {
        if (FileExists(path + journal) && !RenameFile(path + journal, aside + journal, false))
            return std::nullopt;
    }
    return aside;
}

TSQLBase& TInterfaceDatabase::Opened() {
    Open();
    return Main;
}

bool TInterfaceDatabase::Open() {
    Damaged = false;
    if (!Main.Open()) {
        Log.Log(Concat("database: cannot open ", Main.GetPath()), TLevel::Setup);
        return false;
    }
    // Another process may be reading; the configured timeout can only be read once that is over.
    auto& connection = Main.GetConnection();
    connection.SetBusyTimeout(5s);
    if (connection.IntegrityCheck())
        return true;

    // Even reading needs room on the disk, and nobody must be led to give up a sound file.
    Damaged = std::ranges::count(AccessFailures, connection.GetLastCode()) == 0;
    Log.Log(Damaged ? Concat("database: integrity check failed for ", Main.GetPath())
                    : Concat("database: cannot open ", Main.GetPath(), ": ", connection.GetLastError()),
            TLevel::Setup);
    Main.Close();
    return false;
}

bool TInterfaceDatabase::CreateTables() {
    return Config.CreateTables() && Generic.CreateTables() && Generic.CreateDeviceList(Config, GetProgramDirectory()) &&
           WakeupCalls.CreateTables() && InhouseState.CreateTables() && Mappings.CreateTables();
}

void TInterfaceDatabase::ApplySettings() {
    using SQLite::TJournalMode;
    using SQLite::TSynchronous;
    const auto setting = [this]<typename T>(const char* key, T fallback) {
        return static_cast<T>(Config.GetValue<int>("Debug", key, static_cast<int>(fallback)));
    };

    auto& connection = Main.GetConnection();
    connection.JournalMode(setting("SQLJournalMode", TJournalMode::Wal));
    connection.SetSynchronous(setting("SQLSyncMode", TSynchronous::Full));
    connection.SetBusyTimeout(std::chrono::milliseconds(setting("SQLBusyTimeout", 250)));
    InhouseState.SetCacheEnabled(Config.GetBool("Debug", "SQLInhouseCache"));
}

}  // namespace orvan
