/*
 * Remembers which posting files were booked, as size and checksum, newest first, in one text value
 * of the configuration. Classify compares a copy with that record. MakePostedRecord only builds
 * the next record, and OnPosted takes it over in memory. ForgetRemoteCopy and RestoreRemoteCopy
 * clear and bring back the mark that the newest copy still lies on the remote side. A separate
 * marker keeps a pending deletion across restarts.
 */
#include "orvan/exchange/pick_up_ledger.h"

#include <algorithm>
#include <charconv>

#include "base/hash/crc32.h"
#include "base/text/xstream.h"
#include "db/sql_config.h"

namespace orvan {
namespace {

constexpr std::string_view Section = TSQLConfig::StateSection;
constexpr char MarkerKey[] = "DeleteRemotePostings";
constexpr char RecordKey[] = "LastPostingsFile";
constexpr char Stays = '*';

std::optional<uint32_t> ReadNumber(std::string_view text) {
    uint32_t number = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
    // The whole text must be a number that fits: an empty text, "12a" and 4294967296 all give
    // nothing.
    return error == std::errc() && end == text.data() + text.size() ? std::optional(number) : std::nullopt;
}

}  // namespace

TFingerprint TFingerprint::Of(std::string_view content) {
    return {static_cast<uint32_t>(content.size()), TCrc32().Update(content)};
}

TPickUpLedger::TPickUpLedger(TSQLConfig& config) : Config(config), DeletePending(config.GetBool(Section, MarkerKey)) {}

bool TPickUpLedger::SetMarker() {
    // Set even if the value cannot be stored, so the deletion is pending for this run at least.
    DeletePending = true;
    return Config.SetValue(Section, MarkerKey, "1");
}

bool TPickUpLedger::ClearMarker() {
    if (!Config.DeleteValue(Section, MarkerKey))
        return false;
    // A marker that cannot be read may still be there.
    if (const auto left = Config.HasValue(Section, MarkerKey); !left || *left)
        return false;
    DeletePending = false;
    return true;
}

std::optional<TPickUpLedger::TCopy> TPickUpLedger::Classify(TFingerprint copy) {
    const TRecord* record = Load();
    // An unreadable record gives no answer, since "new" could get a file booked twice.
    if (!record)
        return std::nullopt;
    if (record->NewestStays && !record->Copies.empty() && record->Copies.front() == copy)
        return TCopy::PostedHere;
    return std::ranges::find(record->Copies, copy) != record->Copies.end() ? TCopy::Posted : TCopy::New;
}

TInternalValue TPickUpLedger::MakePostedRecord(TFingerprint copy) const {
    TRecord next{{copy}, true};
    // Needs a record loaded before, as by Classify, or the older copies would be missing from the
    // new one. A copy that is already listed moves to the front and is not listed twice.
    if (Record) {
        for (const TFingerprint& older : Record->Copies) {
            if (next.Copies.size() < RecentCopies && older != copy)
                next.Copies.push_back(older);
        }
    }
    return Format(next);
}

void TPickUpLedger::OnPosted(const TInternalValue& record) {
    Record = Parse(record.Value);
}

bool TPickUpLedger::ForgetRemoteCopy() {
    const TRecord* record = Load();
    if (!record)
        return false;
    // Kept so that RestoreRemoteCopy brings back only a mark that was there.
    StaysBeforeRename = record->NewestStays;
    if (!record->NewestStays)
        return true;
    TRecord next = *record;
    next.NewestStays = false;
    return Store(next);
}

void TPickUpLedger::RestoreRemoteCopy() {
    if (const TRecord* record = Load(); record && StaysBeforeRename && !record->NewestStays) {
        TRecord next = *record;
        next.NewestStays = true;
        Store(next);
    }
}

// A record that does not read counts for what of it reads: a copy is at worst set aside, never booked twice.
TPickUpLedger::TRecord TPickUpLedger::Parse(std::string_view value) {
    // "*120:77 95:31" reads as a newest copy of 120 bytes with checksum 77 that still lies there,
    // and an older one of 95 bytes. An entry without a colon, or with an unreadable number, is
    // skipped.
    TRecord record;
    record.NewestStays = value.starts_with(Stays);
    for (const xstring& entry : xstring(value.substr(record.NewestStays ? 1 : 0)).Split(" ")) {
        const std::string_view text = entry;
        const size_t colon = text.find(':');
        const auto size = ReadNumber(text.substr(0, colon));
        const auto crc = colon == std::string_view::npos ? std::nullopt : ReadNumber(text.substr(colon + 1));
        if (size && crc)
            record.Copies.push_back({*size, *crc});
    }
    return record;
}

TInternalValue TPickUpLedger::Format(const TRecord& record) {
    std::string value = record.NewestStays ? std::string(1, Stays) : std::string();
    for (const TFingerprint& copy : record.Copies)
        value += Concat(&copy == record.Copies.data() ? "" : " ", copy.Size, ':', copy.Crc);
    return {RecordKey, value};
}

const TPickUpLedger::TRecord* TPickUpLedger::Load() {
    const auto value = Config.ReadText(Section, RecordKey);
    if (!value)
        return nullptr;
    Record = Parse(*value);
    // The pointer leads into Record, which the next Load or Store overwrites; callers that change
    // the record work on a copy.
    return &*Record;
}

bool TPickUpLedger::Store(const TRecord& record) {
    const TInternalValue value = Format(record);
    // The configuration comes first, so that a failed write leaves the record in memory as it was.
    if (!Config.SetValue(Section, value.Key, value.Value))
        return false;
    Record = record;
    return true;
}

}  // namespace orvan
