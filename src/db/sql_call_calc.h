#pragma once

#include <optional>
#include <string_view>
#include <vector>

#include "base/time/xtime.h"
#include "db/sql_base.h"
#include "model/call_pricing.h"

namespace orvan {

/// Rewrites dialled numbers that start with `DialledNumber`.
struct TDialFilter {
    xstring DialledNumber;
    int DeleteChars = 0;  ///< Removed behind the prefix.
    xstring ReplaceWith;
};

struct TDistanceZone {
    xstring Zone;
    int Threshold = 0;  ///< The seconds that are free.
};

/// The telephone tariff. Thread-safe.
class TSQLCallCalc : public TSQLBase {
public:
    /// Runs CreateTables.
    explicit TSQLCallCalc(TSQLBase& main);

    /// Creates the missing tables, filled with an example tariff. A table that was emptied stays empty.
    bool CreateTables();
    /// What the constructor's CreateTables gave.
    bool HasTables() const { return TablesCreated; }

    /// Removes the charge rules whose pricing is gone.
    bool DeleteOrphanCharges();

    // A read gives what it found, or the failure of its table: a call is never priced as if a table were empty.

    /// In table order, without those that would replace a prefix by itself.
    SQLite::TRead<std::vector<TDialFilter>> ListDialFilters() const;

    /// The zone with the longest prefix of the number; of equally long ones the first. An empty number has none.
    SQLite::TRead<std::optional<TDistanceZone>> FindDistanceZone(std::string_view number) const;

    /// A row for the very weekday wins over those for working days, the weekend and every day. Never an empty name.
    SQLite::TRead<std::optional<xstring>> FindTimeZone(const xtime& time) const;

    /// The first pricing of the distance zone whose time zone is empty or equal; the line's own before those of line 0.
    SQLite::TRead<std::optional<TCallPricing>> GetPricing(std::string_view distanceZone, int line,
                                                          std::string_view timeZone) const;

private:
    bool TablesCreated = false;
};

}  // namespace orvan
