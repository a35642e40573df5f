#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/log/log_entry.h"
#include "base/text/xstring.h"

namespace orvan {

class TInstanceContext;
class TPickUpLedger;
class TPosPosting;
class TXmlNode;
class XXML;
struct TInternalValue;
struct TPosInvoice;

/// Turns a local postings file into posting messages, all of them or none, and then disposes of it. One thread uses it.
class TPostingsReader {
public:
    /// What the reader needs of the automate that it works for.
    struct TOwner {
        std::string LogPrefix;
        std::function<void(std::string_view)> RaiseInterfaceError;
        std::function<bool()> IsEnding;
    };

    /// Throws unless the instance has an active posting engine.
    TPostingsReader(TInstanceContext& instance, TPickUpLedger& ledger, TOwner owner);

    /// How a run of the reader ends.
    enum class TResult {
        Done,     ///< The file's receipts are stored, now or earlier, and it is gone.
        Failed,   ///< Nothing is stored, and the file stays.
        Waiting,  ///< The same, but nothing failed: as things are set up, its receipts could not be booked.
        Kept,     ///< The receipts are stored, but the file could not be removed. Read again, it is dropped as posted.
    };

    /// After anything but `Done`, or a kill at any point, the file may be read again: nothing is stored twice.
    /// `attempt` is for the log.
    TResult ReadPostings(const std::string& path, int attempt);

    /// Where posted and corrupted files are kept, with a closing "/". It may not exist yet.
    std::string GetBackupPath() const;

private:
    std::optional<xstring> Load(const std::string& path) const;
    bool Post(xstring content, const TInternalValue& record);
    TResult Wait(std::string_view reason);
    TResult Keep(const std::string& path, const TInternalValue& record);
    void ProcessPostingsTable(const XXML& document, const TXmlNode& table);
    void CheckRepetition(const TPosInvoice& invoice, std::string_view text);
    /// `complaint` ends with a blank; `text` is the table as it came.
    void ReportUnusedTable(std::string_view complaint, const TPosInvoice& invoice, std::string_view text) const;
    void ReportCorruptedXml(const xstring& text);
    static xstring DescribeCorrupted(std::string_view text);
    void ReportCorruptedFile(const std::optional<std::string>& backup) const;
    /// `backup` gets the backup's name.
    bool Dispose(const std::string& path, bool backUp, std::optional<std::string>& backup) const;
    std::optional<std::string> MoveToBackup(const std::string& path) const;
    void Log(std::string_view text, TLevel level) const;

    TInstanceContext& Instance;
    TPosPosting& PosPostings;
    TPickUpLedger& Ledger;
    const TOwner Owner;
    const bool BackupPostings;
    const bool ReportXmlError;
    const TLogMask FailpostLogMask;
    uint32_t LastTableHash = 0;      // 0 for none
    std::string LastDisposed;        // the posted record of that file
    xstring Obstacle;                // why the last run had to wait; empty when it did not
    std::string Undisposed;          // the posted record of the file that could not be removed; empty for none
    std::vector<xstring> Corrupted;  // what the last run could not read, described
};

}  // namespace orvan
