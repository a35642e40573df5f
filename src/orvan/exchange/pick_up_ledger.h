#pragma once

#include <optional>
#include <string_view>

#include "engine/store/messages.h"

namespace orvan {

class TSQLConfig;

/// What the pick-up of postings files remembers across a kill, in the section "~" of the settings. One thread uses it.
///
/// - The *marker* says that the remote "postings.pms" is dealt with: it is not fetched again, and may be overwritten.
///   A missing marker only costs a transfer, but one that outlives its file would lose the next.
/// - The *posted record* names the last file whose receipts were stored, and is stored with them. Whenever that file
///   turns up again it is dropped. It is forgotten when the next file comes, because that may well have the same bytes.
class TPickUpLedger {
public:
    explicit TPickUpLedger(TSQLConfig& config);

    bool IsDeletePending() const { return DeletePending; }
    /// When this gives false, the marker holds for this run only.
    bool SetMarker();
    /// When this gives false, the marker may still stand.
    [[nodiscard]] bool ClearMarker();

    /// To be stored in the transaction of the file's postings; `OnPosted` follows the commit.
    static TInternalValue MakePostedRecord(std::string_view content);
    void OnPosted() { RecordObsolete = false; }
    /// Nothing when the database cannot tell.
    std::optional<bool> IsPosted(const TInternalValue& record) const;
    /// Only when no copy of the posted file is left, here or there.
    void ForgetPosted();

private:
    TSQLConfig& Config;
    bool DeletePending;
    bool RecordObsolete = false;  // even if it could not be deleted
};

}  // namespace orvan
