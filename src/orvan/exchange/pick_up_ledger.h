#pragma once

#include <compare>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "engine/store/messages.h"

namespace orvan {

class TSQLConfig;

/// The size and the CRC-32 of a copy: what tells one postings file from another.
struct TFingerprint {
    uint32_t Size = 0;
    uint32_t Crc = 0;

    static TFingerprint Of(std::string_view content);
    auto operator<=>(const TFingerprint&) const = default;
};

/// What the pick-up of postings files remembers across a kill, in the section "~" of the settings. One thread uses it.
///
/// - The *posted record* holds the fingerprints of the recent files whose receipts were stored, newest first, and is
///   stored with their receipts. A copy with one of them is never booked again. It also says whether the remote
///   "postings.pms" may still be the newest of them: no file has been renamed into that place since it was posted.
/// - The *marker* says that the remote "postings.pms" is one whose receipts are stored, as the connector confirmed by
///   naming it in the answer to its delete: it is not fetched again, and may be overwritten. A missing marker only
///   costs a transfer, but one that outlives its file would lose the next.
class TPickUpLedger {
public:
    /// How many posted files are remembered.
    static constexpr size_t RecentCopies = 16;

    explicit TPickUpLedger(TSQLConfig& config);

    bool IsDeletePending() const { return DeletePending; }
    /// When this gives false, the marker holds for this run only.
    bool SetMarker();
    /// When this gives false, the marker may still stand.
    [[nodiscard]] bool ClearMarker();

    /// What a copy is to the pick-up.
    enum class TCopy {
        New,
        Posted,      ///< Its receipts were stored from another file: a replay, or a till that sent the same bytes.
        PostedHere,  ///< The file whose receipts were stored last, come again from the same place.
    };
    /// Nothing when the database cannot tell.
    std::optional<TCopy> Classify(TFingerprint copy);

    /// To be stored in the transaction of the file's postings; `OnPosted` follows the commit.
    TInternalValue MakePostedRecord(TFingerprint copy) const;
    void OnPosted(const TInternalValue& record);

    /// Before anything is renamed into the place of the remote "postings.pms", and when it is seen gone. False when
    /// the record could not be changed: then nothing may be renamed.
    [[nodiscard]] bool ForgetRemoteCopy();
    /// After a rename that was refused: the place still holds what it held.
    void RestoreRemoteCopy();

private:
    struct TRecord {
        std::vector<TFingerprint> Copies;  // newest first
        bool NewestStays = false;          // the remote "postings.pms" may be the newest
    };

    static TRecord Parse(std::string_view value);
    static TInternalValue Format(const TRecord& record);
    /// The stored record, read anew; nothing when it cannot be read.
    const TRecord* Load();
    bool Store(const TRecord& record);

    TSQLConfig& Config;
    bool DeletePending;
    std::optional<TRecord> Record;   // as last read or stored
    bool StaysBeforeRename = false;  // what the last ForgetRemoteCopy took back
};

}  // namespace orvan
