#include "core/interface_database.h"

#include <algorithm>

#include "base/files/files.h"
#include "base/log/log.h"
#include "base/text/xstream.h"
#include "db/schema.h"
#include "platform/file.h"
#include "platform/hold.h"
#include "sql/read_watch.h"

namespace orvan {
namespace {

/// SQLite's codes for a file that could not be looked at or written: busy, no memory, I/O error, disk full, cannot
/// open.
constexpr int AccessFailures[] = {5, 7, 10, 13, 14};
/// And those that speak of its content: corrupt, not a database.
constexpr int ContentFailures[] = {11, 26};

constexpr std::string_view DatabaseHeader{"SQLite format 3\0", 16};

/// A file that is there but cannot hold a database. A missing file is a new installation's.
std::optional<std::string> FindWrongFile(const std::string& path) {
    const platform::TFile file(path, platform::TOpenMode::Read);
    const auto status = file.GetStatus();
    if (!file.IsOpen() || !status)
        return std::nullopt;
    if (status->Size == 0)
        return Concat("database: ", path, " is empty");
    if (const auto head = file.ReadAt(0, DatabaseHeader.size()); head && *head != DatabaseHeader)
        return Concat("database: ", path, " is no database");
    return std::nullopt;
}

}  // namespace

TInterfaceDatabase::TInterfaceDatabase(const std::string& path, TLog& log, TInhouseHooks hooks)
    : Log(log), Main(path), InhouseState(Main, std::move(hooks)) {
    if (Main.IsOpen())
        Connect();
}

bool TInterfaceDatabase::Connect() {
    const auto lock = Main.Lock();
    Connected = false;
    if (!Main.IsOpen() && !Open())
        return false;
    platform::PassHoldPoint("database open");
    const SQLite::TReadWatch reads;
    if (!CreateTables()) {
        Log.Log(Concat("database: cannot create the tables of ", Main.GetPath()), TLevel::Setup);
        if (const auto status = platform::GetFileStatus(Main.GetPath()); Created && status && status->Size == 0) {
            Main.Close();
            ForgetCreatedFile();
        }
        return false;
    }
    // A table that seemed missing, or a setting read as its default, would be taken for what the file holds.
    if (!ApplySettings())
        return false;
    if (reads.Failed()) {
        Log.Log(Concat("database: cannot read ", Main.GetPath()), TLevel::Setup);
        return false;
    }
    Connected = true;
    return true;
}

void TInterfaceDatabase::Disconnect() {
    const auto lock = Main.Lock();
    Connected = false;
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

std::string TInterfaceDatabase::GetDamage() const {
    const auto lock = Main.Lock();
    return Damage;
}

TSQLBase& TInterfaceDatabase::Opened() {
    Open();
    return Main;
}

bool TInterfaceDatabase::Open() {
    Damaged = false;
    const TVerdict verdict = Examine();
    if (verdict == TVerdict::Damaged)
        return false;
    Created = !FileExists(Main.GetPath());
    if (!Main.Open()) {
        Log.Log(Concat("database: cannot open ", Main.GetPath()), TLevel::Setup);
        ForgetCreatedFile();
        return false;
    }
    // Another process may be reading; the configured timeout can only be read once that is over.
    Main.GetConnection().SetBusyTimeout(5s);
    if ((verdict == TVerdict::Unknown && ExamineWritable() != TVerdict::Sound) || !AddMissingColumns() ||
        !CheckTables()) {
        Main.Close();
        ForgetCreatedFile();
        return false;
    }
    return true;
}

// SQLite creates the file at once and writes it with the first table. One that a full disk left empty would be
// refused as empty at the next start, which must create it anew.
void TInterfaceDatabase::ForgetCreatedFile() {
    if (!Created)
        return;
    for (const char* suffix : {"-journal", "-wal", "-shm", ""}) {
        const std::string path = Main.GetPath() + suffix;
        if (const auto status = platform::GetFileStatus(path); status && status->IsFile && status->Size == 0)
            platform::RemoveFile(path);
    }
}

// The file is first read without the right to write: after a kill, closing a writable connection would move what the
// journal holds into a damaged file, which must stay as it was for whoever rescues it.
TInterfaceDatabase::TVerdict TInterfaceDatabase::Examine() {
    if (auto wrong = FindWrongFile(Main.GetPath())) {
        ReportDamage(std::move(*wrong));
        return TVerdict::Damaged;
    }
    return FileExists(Main.GetPath()) ? ExamineReadOnly() : TVerdict::Sound;
}

TInterfaceDatabase::TVerdict TInterfaceDatabase::ExamineReadOnly() {
    const std::string& path = Main.GetPath();
    const std::string journals[] = {path + "-wal", path + "-shm"};
    const bool existed[] = {FileExists(journals[0]), FileExists(journals[1])};

    TVerdict verdict = TVerdict::Unknown;
    {
        SQLite::TSQLConnection reader;
        if (reader.Open(path, true) == 0) {
            reader.SetBusyTimeout(5s);
            verdict = Judge(reader.IntegrityCheck());
        }
    }
    if (verdict != TVerdict::Damaged)
        return verdict;

    // A reader of a database in WAL mode creates both files, empty, and leaves them behind.
    for (size_t i = 0; i < std::size(journals); ++i) {
        if (!existed[i])
            platform::RemoveFile(journals[i]);
    }
    ReportDamage(Concat("database: integrity check failed for ", path));
    return verdict;
}

TInterfaceDatabase::TVerdict TInterfaceDatabase::ExamineWritable() {
    const SQLite::TSQLStatus check = Main.GetConnection().IntegrityCheck();
    const TVerdict verdict = Judge(check);
    if (verdict == TVerdict::Damaged)
        ReportDamage(Concat("database: integrity check failed for ", Main.GetPath()));
    else if (verdict == TVerdict::Unknown)
        Log.Log(Concat("database: cannot open ", Main.GetPath(), ": ", check.Error), TLevel::Setup);
    return verdict;
}

/// Only what the check found, or a code that speaks of the content, makes a file damaged. Even reading needs room on
/// the disk and a moment without another's lock, and nobody must be led to give up a sound file.
TInterfaceDatabase::TVerdict TInterfaceDatabase::Judge(const SQLite::TSQLStatus& check) {
    if (check.Ok())
        return TVerdict::Sound;
    return std::ranges::count(ContentFailures, check.Code & 0xff) > 0 ? TVerdict::Damaged : TVerdict::Unknown;
}

void TInterfaceDatabase::ReportDamage(std::string text) {
    Log.Log(text, TLevel::Setup);
    Damaged = true;
    Damage = std::move(text);
}

bool TInterfaceDatabase::AddMissingColumns() {
    const TColumnUpgrade upgrade = orvan::AddMissingColumns(Main);
    for (const std::string& column : upgrade.Added)
        Log.Log(Concat("database: added the missing column ", column), TLevel::Warning);
    if (!upgrade.Refused.empty()) {
        ReportDamage(Concat("database: ", Main.GetPath(), " lacks the key column ", upgrade.Refused.front(),
                            ", which cannot be added"));
    } else if (!upgrade.Ok) {
        // A full disk or another's lock may pass; a table that takes no column, such as a full-text one, will not.
        const std::string text =
            Concat("database: the missing columns could not be added to ", Main.GetPath(), ": ", upgrade.Failure.Error);
        if (std::ranges::count(AccessFailures, upgrade.Failure.Code) > 0)
            Log.Log(text, TLevel::Setup);
        else
            ReportDamage(text);
    }
    return upgrade.Ok;
}

/// A view in place of a table, for one, would fail every write to it. The file is left as it is, to be mended, and no
/// start is tried again before that: each would end the same. A read that fails may pass, and says nothing of the file.
bool TInterfaceDatabase::CheckTables() {
    const SQLite::TReadWatch reads;
    const TTableShapes shapes = ReadTableShapes(Main);
    const std::vector<std::string> faults = shapes.Read ? FindTableFaults(Main) : std::vector<std::string>();
    if (!shapes.Read || reads.Failed()) {
        Log.Log(Concat("database: cannot read the tables of ", Main.GetPath(),
                       shapes.Read ? "" : Concat(": ", shapes.Read.Error)),
                TLevel::Setup);
        return false;
    }
    // An index that holds a table's name only keeps the table from being made, as a full disk would: that start ends
    // with a code that is tried again. What stands in for a table and reads like one is damage.
    for (const std::string& fault : faults) {
        const std::string line = Concat("database: ", Main.GetPath(), " cannot be used, ", fault);
        if (!Damaged && !fault.ends_with(" is an index, not a table"))
            ReportDamage(line);
        else
            Log.Log(line, TLevel::Setup);
    }
    return faults.empty();
}

bool TInterfaceDatabase::CreateTables() {
    return Config.CreateTables() && Generic.CreateTables() && Generic.CreateDeviceList(Config, GetProgramDirectory()) &&
           WakeupCalls.CreateTables() && InhouseState.CreateTables() && Mappings.CreateTables();
}

/// False when the journal mode could not be switched to, or the synchronous level not read back. Leaving a write-ahead
/// log needs room on the disk for its checkpoint, and a connection that failed it fails every later statement.
bool TInterfaceDatabase::ApplySettings() {
    using SQLite::TJournalMode;
    using SQLite::TSynchronous;
    const auto setting = [this]<typename T>(const char* key, T fallback) {
        return static_cast<T>(Config.GetValue<int>("Debug", key, static_cast<int>(fallback)));
    };

    auto& connection = Main.GetConnection();
    const TJournalMode journal = setting("SQLJournalMode", TJournalMode::Wal);
    if (const TJournalMode inForce = connection.JournalMode(journal);
        journal >= TJournalMode::Delete && journal <= TJournalMode::Off && inForce != journal) {
        Log.Log(
            Concat("database: cannot switch the journal mode of ", Main.GetPath(), " to ", static_cast<int>(journal)),
            TLevel::Setup);
        return false;
    }
    // A level that does not read back may be lower than asked, and lose what a power cut would find written.
    if (const auto inForce = connection.SetSynchronous(setting("SQLSyncMode", TSynchronous::Full)); !inForce) {
        Log.Log(Concat("database: cannot read the synchronous level of ", Main.GetPath(), ": ", inForce.Status().Error),
                TLevel::Setup);
        return false;
    }
    connection.SetBusyTimeout(std::chrono::milliseconds(setting("SQLBusyTimeout", 250)));
    InhouseState.SetCacheEnabled(Config.GetBool("Debug", "SQLInhouseCache"));
    return true;
}

}  // namespace orvan
