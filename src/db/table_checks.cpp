/*
 * Finds ambiguous rows by running a fixed list of checks over the tables. For each check that
 * applies, CheckTable makes sure the table exists, ReadGroups sorts its rows into groups of equal
 * keys, and FindCollision compares a row with the others of its group. Findings gather in a map by
 * table and row id, which keeps one per row and sets the order of the result.
 */
#include "db/table_checks.h"

#include <algorithm>
#include <map>
#include <utility>

#include "base/text/xstream.h"
#include "db/sql_base.h"
#include "db/sql_info.h"

namespace orvan {
namespace {

/// Two rows collide when their keys are equal and all their ranges overlap. Without ranges they are duplicates.
struct TCheck {
    std::string_view Table;
    // Column names separated by commas without spaces, as ReadGroups splits them at the comma.
    std::string_view Keys;
    std::string_view Ranges = {};  ///< Pairs of a lower and an upper bound, both inclusive.
};

// A row is reported by the first check that it fails.
constexpr TCheck Checks[] = {
    {"mappings.cashregister", "Client,FromOriginal,ToOriginal"},
    {"mappings.cashregister", "Client", "FromOriginal,ToOriginal"},
    {"mappings.device", "Device"},
    {"mappings.payment", "Payment,SubPayment,FromOutlet,ToOutlet"},
    {"mappings.payment", "Payment,SubPayment", "FromOutlet,ToOutlet"},
    {"mappings.productgroup", "FromProductGroup,ToProductGroup,TaxReference,FromOutlet,ToOutlet,Shift"},
    {"mappings.productgroup", "TaxReference,Shift", "FromProductGroup,ToProductGroup,FromOutlet,ToOutlet"},
    {"mappings.room", "DeviceRoom"},
    {"mappings.userdefinedfields", "Source,Target"},
    {"pos.articles", "Device,Article"},
    {"pos.outlets", "Outlet"},
    {"pos.payments", "Payment"},
    // A shift that runs past midnight needs two rows.
    {"pos.shifts", "Shift,FromTime,ToTime"},
    {"pos.shifts", "", "FromTime,ToTime"},
};

struct TRange {
    int64_t From;
    int64_t To;

    /// Stands for whatever no other row covers.
    bool IsDefault() const { return From == 0 && To == 0; }

    // A default range collides only with another default. 10 to 19 and 19 to 30 overlap, since 19
    // <= 19; 10 to 19 and 20 to 29 do not, since 20 > 19. A range whose From lies above its To
    // overlaps nothing.
    bool Overlaps(const TRange& other) const {
        return IsDefault() == other.IsDefault() && std::max(From, other.From) <= std::min(To, other.To);
    }
};

// Ranges stand in the order of the check's columns, so those of two rows can be compared pair by
// pair.
struct TRow {
    int64_t Id;
    std::vector<TRange> Ranges;
};

using TGroups = std::map<std::vector<std::string>, std::vector<TRow>>;

/// The rows by their key, without those that are the default in every range.
SQLite::TRead<TGroups> ReadGroups(const TSQLBase& database, const TCheck& check) {
    const std::vector<xstring> keys = xstring(check.Keys).Split(",");
    const std::vector<xstring> bounds = xstring(check.Ranges).Split(",");
    // Puts the row id into cell 0 and sorts by it. Groups are therefore in id order, and
    // FindCollision names the lowest id that collides.
    const SQLite::TSQLRead rows =
        database.Read(Concat("SELECT _ROWID_,* FROM ", SQLite::QuoteName(check.Table), " ORDER BY 1"));
    if (!rows)
        return rows.Failure();
    TGroups groups;
    for (const auto& cells : *rows) {
        TRow row{cells.Int64(0), {}};
        // Reads two bounds per step, so a check must name an even number of range columns.
        for (size_t i = 0; i < bounds.size(); i += 2)
            row.Ranges.push_back({cells.Int64(bounds[i]), cells.Int64(bounds[i + 1])});
        // A row that is the default in one range only stays: group 10 to 19 for any outlet is
        // still compared. The test for empty bounds is needed because all_of is true for an empty
        // list, which would drop every row from the duplicate checks.
        if (!bounds.empty() && std::ranges::all_of(row.Ranges, &TRange::IsDefault))
            continue;

        std::vector<std::string> key;
        for (const xstring& column : keys)
            key.push_back(cells.Text(column));
        groups[std::move(key)].push_back(std::move(row));
    }
    return groups;
}

// The result points into `group` and is valid only as long as that vector. Both rows of a
// colliding pair find each other, so both get reported.
const TRow* FindCollision(const TRow& row, const std::vector<TRow>& group) {
    const auto found = std::ranges::find_if(group, [&](const TRow& other) {
        // Compares the ranges pairwise and demands that all overlap. Without ranges two empty
        // lists are equal, so sharing the key is enough.
        return other.Id != row.Id && std::ranges::equal(row.Ranges, other.Ranges, &TRange::Overlaps);
    });
    return found == group.end() ? nullptr : &*found;
}

TTableFinding Describe(const TCheck& check, const TRow& row, const TRow& other) {
    const std::string table(check.Table);
    if (check.Ranges.empty())
        return {table, row.Id, Concat("duplicate entry (check: ", check.Keys, ")"), Concat("same as row ", other.Id)};
    return {table, row.Id, Concat("overlapping range (check: ", check.Ranges, ")"), Concat("overlaps row ", other.Id)};
}

}  // namespace

bool HasTableChecks(std::string_view table) {
    return std::ranges::any_of(Checks, [&](const TCheck& check) { return EqualsIgnoreCase(check.Table, table); });
}

SQLite::TRead<std::vector<TTableFinding>> CheckTable(const TSQLBase& database, std::string_view table) {
    // The keys view the names in Checks, which outlive the map.
    std::map<std::pair<std::string_view, int64_t>, TTableFinding> byRow;
    TSQLInfo tables(database);
    for (const TCheck& check : Checks) {
        if (!(table.empty() || EqualsIgnoreCase(check.Table, table)))
            continue;
        const SQLite::TRead<bool> present = tables.CreateTableInfo(check.Table);
        if (!present)
            return present.Failure();
        if (!*present)
            continue;
        const SQLite::TRead<TGroups> groups = ReadGroups(database, check);
        if (!groups)
            return groups.Failure();
        for (const auto& [key, group] : *groups) {
            for (const TRow& row : group) {
                // An entry that is already there is kept. Two rows with the same client and the
                // range 10 to 19 fail both cash register checks and are reported as duplicates,
                // because that check stands first.
                if (const TRow* other = FindCollision(row, group))
                    byRow.try_emplace({check.Table, row.Id}, Describe(check, row, *other));
            }
        }
    }

    std::vector<TTableFinding> findings;
    for (auto& [row, finding] : byRow)
        findings.push_back(std::move(finding));
    return findings;
}

}  // namespace orvan
