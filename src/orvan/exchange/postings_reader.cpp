/*
 * Takes a fetched postings file from disk into the database and then off the disk. ReadPostings
 * drives it: the bytes are loaded, looked up in the ledger by fingerprint, posted table by table
 * inside one transaction, and only after the commit is the file removed or moved to a backup.
 * Posting works through callbacks, which gather unreadable stretches in Corrupted; that list also
 * forces a backup and is reported once the transaction has succeeded. Other members remember the
 * last obstacle, the last file disposed of and the one still undisposed, so that repeated calls
 * for the same file don't repeat their messages.
 */
#include "orvan/exchange/postings_reader.h"

#include <utility>

#include "base/archive/compression.h"
#include "base/exception.h"
#include "base/files/files.h"
#include "base/hash/murmur.h"
#include "base/log/log.h"
#include "base/text/xstream.h"
#include "base/xml/xxml.h"
#include "db/sql_config.h"
#include "engine/context.h"
#include "engine/dispatch/dispatcher.h"
#include "orvan/exchange/pick_up_ledger.h"
#include "orvan/exchange/postings_text.h"
#include "orvan/exchange/receipt_table.h"
#include "postings/pos_posting.h"
#include "postings/receipt_splitter.h"

namespace orvan {
namespace {

// Four attempts have three pauses between them, so a file that stays unreadable holds the caller
// for at least 300 ms before Load gives up.
constexpr int OpenAttempts = 4;
constexpr platform::TTimeout OpenPause = 100ms;

xstring Identify(const TPosInvoice& invoice) {
    return Concat("(TB ", invoice.Table, ", OL ", static_cast<uint32_t>(invoice.Outlet), ", IN ", invoice.Invoice,
                  ", UN ", static_cast<uint32_t>(invoice.User), ", TS ", invoice.Creation.Format("%Y.%m.%d - %H:%M:%S"),
                  ")");
}

}  // namespace

TPostingsReader::TPostingsReader(TInstanceContext& instance, TPickUpLedger& ledger, TOwner owner)
    : Instance(instance),
      PosPostings(RequirePosPosting(instance, "TPostingsReader")),
      Ledger(ledger),
      Owner(std::move(owner)),
      BackupPostings(instance.GetConfig().GetBool("Config", "BackupPostings", true)),
      ReportXmlError(instance.GetConfig().GetBool("Config", "ReportXmlError")),
      FailpostLogMask(AddFailureLog(instance)) {}

// Done means the file is gone, Kept that it is posted but could not be disposed of. Failed and
// Waiting both leave it in place; Waiting is for a named obstacle, which is said once, while
// Failed is logged at each attempt.
TPostingsReader::TResult TPostingsReader::ReadPostings(const std::string& path, int attempt) {
    auto content = Load(path);
    if (!content) {
        Log("local postings.pms file access denied", TLevel::Warning);
        return TResult::Failed;
    }

    // Forgetting the obstacle here lets a later Wait log its reason again, even if it is the same
    // one as before this failure.
    const auto keep = [&](std::string_view reason) {
        Log(Concat("local postings.pms file not deleted, ", reason, " (try #", attempt, ")"), TLevel::Warning);
        Obstacle.clear();
        return TResult::Failed;
    };
    // The pick-up ends only with the activation, and at this level a receipt would leave no trace.
    if (Instance.GetFeatures().PosPostings < TPosLevel::TransferTotals)
        return Wait("postings are switched off");

    const std::optional<TPickUpLedger::TCopy> copy = Ledger.Classify(TFingerprint::Of(*content));
    // The record has to be made before Post, which moves the content away. It identifies the file
    // in the commit, in the ledger and in the comparisons with Undisposed and LastDisposed.
    const TInternalValue record = Ledger.MakePostedRecord(TFingerprint::Of(*content));
    // Three outcomes: false for a new file, true for one the ledger knows already, and empty when
    // the ledger could not tell. An empty one must not count as new, or receipts could be posted
    // twice.
    const std::optional<bool> posted = copy ? std::optional(*copy != TPickUpLedger::TCopy::New) : std::optional<bool>();
    Corrupted.clear();
    if (posted.value_or(false)) {
        // A file left over from a failed disposal comes through here at each attempt, and is not
        // logged as a repetition.
        if (record.Value != Undisposed)
            Log("local postings.pms file was posted before", TLevel::Info);
    } else if (!posted.has_value()) {
        return keep(Owner.IsEnding() ? "interface is deactivated" : "database transaction failed");
    } else if (!Post(std::move(*content), record)) {
        // Asked first, because a deactivation stops the visit of the tables and so makes Post fail
        // as well.
        if (Owner.IsEnding())
            return keep("interface is deactivated");
        const xstring& refusal = PosPostings.GetRefusal();
        return refusal.empty() ? keep("database transaction failed") : Wait(refusal);
    }
    Obstacle.clear();
    Instance.GetDispatcher().GetReceiptTroubles().Clear(TReceiptTroubles::TSubject::Held);

    // A remote file that stays locked comes again every few seconds, and one backup of it is enough. The bytes of a
    // receipt that could not be read are kept in any case.
    std::optional<std::string> backup;
    // By now posted holds a value. With BackupPostings on, a new file is backed up, and so is a
    // known one unless its record equals LastDisposed, the file removed last. For example, files
    // A, A, B, A give backups for the first A, for B and for the last A.
    if (!Dispose(path, (BackupPostings && !(*posted && record.Value == LastDisposed)) || !Corrupted.empty(), backup)) {
        // Its receipts are stored, so it is not read again: the broken parts are told of now, where they still are.
        if (!Corrupted.empty())
            ReportCorruptedFile(backup.value_or(path));
        return Keep(path, record);
    }
    if (!Corrupted.empty())
        ReportCorruptedFile(backup);
    LastDisposed = record.Value;
    Undisposed.clear();
    Log("local postings.pms file deleted", TLevel::Info);
    return TResult::Done;
}

/// Said once for as long as the reason stays.
TPostingsReader::TResult TPostingsReader::Wait(std::string_view reason) {
    if (Obstacle != reason)
        Log(Concat("local postings.pms file waits, ", reason), TLevel::Warning);
    // The log is written only when the reason changes, but the trouble is set on every call, until
    // ReadPostings clears it after a file is posted or found to be posted already.
    Obstacle = reason;
    Instance.GetDispatcher().GetReceiptTroubles().Set(TReceiptTroubles::TSubject::Held,
                                                      Concat("A fetched postings file waits, ", reason,
                                                             ": its receipts are kept "
                                                             "and not booked until that changes."));
    return TResult::Waiting;
}

/// The receipts are safe, and the ledger keeps them from being stored again; only the next file must wait for this one.
/// Said once, and raised once, for as long as it stays.
TPostingsReader::TResult TPostingsReader::Keep(const std::string& path, const TInternalValue& record) {
    const std::string reason = platform::LastFileError().Text;
    // The exchange stores the record and compares the former one in a single step: the first
    // failure for a file is told, further ones for the same record are silent. A successful
    // disposal empties Undisposed again.
    if (std::exchange(Undisposed, record.Value) != record.Value) {
        const xstring text = Concat("The postings file '", path, "' is posted but cannot be removed (", reason,
                                    "). No further postings file is fetched until it is gone.");
        Log(Concat("local postings.pms file posted but not deleted, ", reason), TLevel::Error);
        Owner.RaiseInterfaceError(text);
    }
    return TResult::Kept;
}

std::optional<xstring> TPostingsReader::Load(const std::string& path) const {
    for (int attempt = 1; attempt <= OpenAttempts; ++attempt) {
        if (attempt > 1)
            platform::Sleep(OpenPause);
        auto content = ReadFile(path);
        const auto status = platform::GetFileStatus(path);
        // A size that differs from the bytes read means the file was still changing or was read
        // only in part, so it counts as a failed attempt.
        if (content && status && content->size() == status->Size)
            return content;
    }
    return std::nullopt;
}

bool TPostingsReader::Post(xstring content, const TInternalValue& record) {
    const auto onTable = [this](const XXML& document, const TXmlNode& table) {
        ProcessPostingsTable(document, table);
        // A long file must not outlast a deactivation, or the next automate would join this transaction.
        return !Owner.IsEnding();
    };
    const auto onCorrupted = [this](const xstring& text) { ReportCorruptedXml(text); };

    PosPostings.BeginTransaction();
    // The ledger hears of the file only after the commit has succeeded, so a failed transaction
    // leaves it unmarked and it can be posted later.
    if (VisitPostings(std::move(content), Instance.GetDispatcher().GetSystemEncoding(), {onTable, onCorrupted}) &&
        PosPostings.CommitTransaction(record)) {
        Ledger.OnPosted(record);
        return true;
    }
    // The same file may be read again after a failure. Without this reset, a file with a single
    // table would match its own hash from the failed attempt and be reported as a repetition, and
    // its broken stretches would be listed twice.
    LastTableHash = 0;
    Corrupted.clear();
    return false;
}

// A table that is refused or incomplete is reported and skipped without failing the transaction,
// so the other tables of the file are still posted. An excluded receipt is neither posted nor
// reported, but still takes part in the check for repetition.
void TPostingsReader::ProcessPostingsTable(const XXML& document, const TXmlNode& table) {
    const auto posTables = PosPostings.GetTables();
    MY_ASSERT_TEXT(posTables, "Activated");
    const auto [receipt, excluded, refusal, readFailure] =
        ReadReceiptTable(document, table, Instance.GetMappings(), *posTables);
    // Nothing of the file is stored, and it is read again later.
    if (!readFailure.empty())
        return PosPostings.FailTransaction(readFailure);
    const xstring text = table.Str();
    if (!refusal.empty())
        return ReportUnusedTable(Concat("A table was received whose ", refusal, " and hence not used. "),
                                 receipt.Invoice, text);
    if (receipt.Invoice.Outlet == 0)
        return ReportUnusedTable("A table was received without the needed outlet specification and hence not used. ",
                                 receipt.Invoice, text);

    Log("process table data " + text, TLevel::Info);
    // Its items, or its payments, would be lost without a trace.
    if (!excluded && LacksPayment(receipt))
        ReportUnusedTable("A table was received with items but no payment that can be posted and hence not used. ",
                          receipt.Invoice, text);
    else if (!excluded && LacksItems(receipt))
        ReportUnusedTable("A table was received with payments but no item that can be posted and hence not used. ",
                          receipt.Invoice, text);
    else if (!excluded)
        PosPostings.CreatePostings(receipt);
    CheckRepetition(receipt.Invoice, text);
}

// Compares a table only with the one checked just before it, also across files: A, A is reported,
// A, B, A is not. It runs after the postings are created and only warns, so a repeated table is
// posted all the same. Zero is the reset value and never counts as a match.
void TPostingsReader::CheckRepetition(const TPosInvoice& invoice, std::string_view text) {
    const uint32_t hash = MurmurHash3_x86_32(text);
    if (std::exchange(LastTableHash, hash) != hash || hash == 0)
        return;
    if (ReportXmlError) {
        Owner.RaiseInterfaceError(
            "A table was received with the same hash like prior table. Posting possibly double assigned. " +
            Identify(invoice));
    }
    Log("process table with the same hash like prior table. Posting possibly double assigned.", TLevel::Warning);
}

void TPostingsReader::ReportUnusedTable(std::string_view complaint, const TPosInvoice& invoice,
                                        std::string_view text) const {
    // The interface error identifies the invoice only, while the log entry carries the whole table
    // text and goes to the failure log and the main log.
    Owner.RaiseInterfaceError(Concat(complaint, Identify(invoice)));
    Instance.GetLog().Log(Concat(complaint, text), TLevel::Warning, FailpostLogMask | MainLog);
}

void TPostingsReader::ReportCorruptedXml(const xstring& text) {
    if (ReportXmlError) {
        const xtime now = xtime::Now();
        platform::TFile(Concat(Instance.GetLogsPath(), "garbage.", now.Format("%Y.%m.%d"), ".txt"),
                        platform::TOpenMode::Append)
            .Write(Concat("<!-- XML Error ", now.Format(TimeStampFormat), " -->\r\n", text, "\r\n"));
    }
    // Noted whatever ReportXmlError says, since a non-empty list is what makes ReadPostings back
    // up the file and raise the error.
    Corrupted.push_back(DescribeCorrupted(text));
    Log("received posting with corrupted xml data", TLevel::Warning);
}

// What a broken stretch still shows of its table, so that the till's staff can find the receipt.
xstring TPostingsReader::DescribeCorrupted(std::string_view text) {
    // Takes what stands between the opening tag and the next '<', at most 40 characters, as the
    // closing tag may be missing. From "<TB>12</TB><IN>7" the description becomes "a broken
    // stretch, TB 12, IN 7"; an absent or empty field is left out.
    const auto field = [text](std::string_view name) {
        const std::string open = Concat('<', name, '>');
        const size_t start = text.find(open);
        if (start == std::string_view::npos)
            return std::string_view();
        const std::string_view rest = text.substr(start + open.size());
        return rest.substr(0, std::min(rest.find('<'), size_t{40}));
    };
    xstring described = "a broken stretch";
    if (const std::string_view table = field("TB"); !table.empty())
        described += Concat(", TB ", table);
    if (const std::string_view invoice = field("IN"); !invoice.empty())
        described += Concat(", IN ", invoice);
    return described;
}

/// A receipt that could not be read may be lost, so this is raised whatever the settings say.
void TPostingsReader::ReportCorruptedFile(const std::optional<std::string>& backup) const {
    xstring stretches;
    for (const xstring& each : Corrupted)
        stretches += Concat(stretches.empty() ? "" : "; ", each);
    const xstring kept =
        backup ? Concat("Its bytes are kept in '", *backup, "'.") : xstring("Its bytes could not be kept.");
    const xstring text = Concat("A postings file holds ", Corrupted.size(),
                                " part(s) that cannot be read and are not "
                                "posted (",
                                stretches, "); the rest of it is posted. ", kept,
                                " Possibly some postings lost. Please contact your POS Support.");
    Log(text, TLevel::Error);
    Owner.RaiseInterfaceError(text);
}

// The sync keeps a power cut from bringing the file back when its record has been forgotten.
bool TPostingsReader::Dispose(const std::string& path, bool backUp, std::optional<std::string>& backup) const {
    backup = backUp ? MoveToBackup(path) : std::nullopt;
    // The move to a backup already takes the file away; if no backup is wanted or the move fails,
    // it is deleted instead. The backup path is set even when the sync fails afterwards, so the
    // caller can still name where the bytes are.
    return (backup || platform::RemoveFile(path)) && platform::SyncDirectoryOf(path);
}

std::optional<std::string> TPostingsReader::MoveToBackup(const std::string& path) const {
    CreateDirectory(GetBackupPath());
    const xstring stem = Concat(GetBackupPath(), "postings.", xtime::Now().Format("%Y%m%d_%H%M%S_"));
    xstring backup;
    // The compressed name is checked too, because an earlier backup of the same second may exist
    // only as ".gz": with "1.txt.gz" present, the loop goes on to "2.txt".
    for (int number = 1; backup.empty() || FileExists(backup) || FileExists(backup + ".gz"); ++number)
        backup = Concat(stem, number, ".txt");
    if (!RenameFile(path, backup, false))
        return std::nullopt;
    // If compression fails, the plain copy still counts as the backup.
    return GzipFile(backup, true) ? backup + ".gz" : std::string(backup);
}

std::string TPostingsReader::GetBackupPath() const {
    return Instance.GetLogsPath() + "postings/";
}

void TPostingsReader::Log(std::string_view text, TLevel level) const {
    Instance.GetLog().Log(Concat(Owner.LogPrefix, text), level);
}

}  // namespace orvan
