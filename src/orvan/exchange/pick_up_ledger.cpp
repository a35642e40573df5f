#include "orvan/exchange/pick_up_ledger.h"

#include "base/hash/crc32.h"
#include "base/text/xstream.h"
#include "db/sql_config.h"

namespace orvan {
namespace {

constexpr std::string_view Section = TSQLConfig::StateSection;
constexpr char MarkerKey[] = "DeleteRemotePostings";
constexpr char RecordKey[] = "LastPostingsFile";

}  // namespace

TPickUpLedger::TPickUpLedger(TSQLConfig& config) : Config(config), DeletePending(config.GetBool(Section, MarkerKey)) {}

bool TPickUpLedger::SetMarker() {
    DeletePending = true;
    return Config.SetValue(Section, MarkerKey, "1");
}

bool TPickUpLedger::ClearMarker() {
    if (!Config.DeleteValue(Section, MarkerKey) || Config.HasValue(Section, MarkerKey))
        return false;
    DeletePending = false;
    return true;
}

TInternalValue TPickUpLedger::MakePostedRecord(std::string_view content) {
    return {RecordKey, Concat(content.size(), ':', TCrc32().Update(content))};
}

std::optional<bool> TPickUpLedger::IsPosted(const TInternalValue& record) const {
    // The transaction tells a failed read from a missing row.
    auto transaction = Config.BeginTransaction();
    const bool posted = !RecordObsolete && Config.GetText(Section, record.Key) == record.Value;
    return transaction.Commit() ? std::optional(posted) : std::nullopt;
}

void TPickUpLedger::ForgetPosted() {
    RecordObsolete = true;
    Config.DeleteValue(Section, RecordKey);
}

}  // namespace orvan
