#include "db/sql_call_calc.h"

#include "db/posted_items.h"
#include "db/schema.h"
#include "db/table_support.h"

namespace orvan {
namespace {

/// Values of the column DayOfWeek. Monday is 0.
enum TDay { Saturday = 5, WorkingDays = 8, Weekend = 9, EveryDay = 10 };

bool CreateFilters(TSQLBase& database) {
    const std::vector<SQLite::TSQLValues> rows = {{"+", 0, "00"}, {"0049", 0, "0"}, {"004989", 0, ""}, {"089", 0, ""}};
    return database.CreateTableWithRows("CallCalculation.Filters", Schema::DialFilters, rows);
}

bool CreateDistanceZones(TSQLBase& database) {
    const std::vector<SQLite::TSQLValues> rows = {
        {"-", "Default", 0},  {"0", "National", 0}, {"00", "International", 0},   {"015", "Mobile", 0},
        {"016", "Mobile", 0}, {"017", "Mobile", 0}, {"0800", "CallThrough", 120},
    };
    return database.CreateTableWithRows("CallCalculation.DistanceZones", Schema::DistanceZones, rows);
}

bool CreateTimeZones(TSQLBase& database) {
    const std::vector<SQLite::TSQLValues> rows = {
        {WorkingDays, 2200, 2359, "Night"}, {WorkingDays, 0, 559, "Night"}, {WorkingDays, 600, 2159, "Day"},
        {Weekend, 0, 2359, "Weekend"},      {EveryDay, 0, 2359, ""},
    };
    return database.CreateTableWithRows("CallCalculation.TimeZones", Schema::TimeZones, rows);
}

bool CreatePricings(TSQLBase& database) {
    const std::vector<SQLite::TSQLValues> rows = {
        {1, 0, "Mobile", "", 10, "5,00", false},          {2, 0, "International", "", 60, "2,50", false},
        {3, 0, "National", "Day", 10, "1,50", false},     {4, 0, "National", "Night", 10, "0,50", false},
        {5, 0, "National", "Weekend", 10, "0,10", false}, {6, 0, "CallThrough", "", 0, "5,00", true},
        {7, 1, "National", "", 60, "0,50", true},
    };
    return database.CreateTableWithRows("CallCalculation.Pricings", Schema::Pricings, rows);
}

bool CreateCharges(TSQLBase& database) {
    const std::vector<SQLite::TSQLValues> rows = {
        {"15", "0,50", 1, 1, "Mobile Rule 1"},         {"15", "0,30", 2, 1, "Mobile Rule 2"},
        {"0", "0,10", 3, 1, "Mobile Rule 3"},          {"60", "1,50", 1, 2, "International Rule 1"},
        {"120", "1,00", 2, 2, "International Rule 2"}, {"0", "0,50", 3, 2, "International Rule 3"},
        {"0", "0,45", 1, 3, "National Rule"},          {"0", "0,35", 1, 4, "National Rule"},
        {"0", "0,10", 1, 5, "National Rule"},
    };
    return database.CreateTableWithRows("CallCalculation.Charges", Schema::Charges, rows);
}

}  // namespace

TSQLCallCalc::TSQLCallCalc(TSQLBase& main) : TSQLBase(&main) {
    TablesCreated = CreateTables();
}

bool TSQLCallCalc::CreateTables() {
    auto transaction = BeginTransaction();
    return CreatePostedItemsTable(*this) && CreateFilters(*this) && CreateDistanceZones(*this) &&
           CreateTimeZones(*this) && CreatePricings(*this) && CreateCharges(*this) && transaction.Commit();
}

bool TSQLCallCalc::DeleteOrphanCharges() {
    constexpr std::string_view sql =
        "DELETE FROM 'CallCalculation.Charges' WHERE PricingRef NOT IN (SELECT Ref FROM 'CallCalculation.Pricings')";
    return Execute(sql).Ok();
}

SQLite::TRead<std::vector<TDialFilter>> TSQLCallCalc::ListDialFilters() const {
    return Read("SELECT * FROM 'CallCalculation.Filters' WHERE DialledNumber!=ReplaceWith")
        .Then([](const SQLite::TSQLResult& rows) {
            std::vector<TDialFilter> filters;
            for (const auto& row : rows)
                filters.push_back({row.Text("DialledNumber"), row.Int("DeleteChars"), row.Text("ReplaceWith")});
            return filters;
        });
}

SQLite::TRead<std::optional<TDistanceZone>> TSQLCallCalc::FindDistanceZone(std::string_view number) const {
    if (number.empty())
        return std::optional<TDistanceZone>();
    constexpr std::string_view sql =
        "SELECT DistanceZone,Threshold FROM 'CallCalculation.DistanceZones' "
        "WHERE DialledNumber=substr(?,1,length(DialledNumber)) AND DistanceZone NOT NULL "
        "ORDER BY length(DialledNumber) DESC,rowid LIMIT 1";
    return Read(sql, number).Then([](const SQLite::TSQLResult& rows) {
        const auto row = rows.First();
        return row ? std::optional(TDistanceZone{row.Text("DistanceZone"), row.Int("Threshold")}) : std::nullopt;
    });
}

SQLite::TRead<std::optional<xstring>> TSQLCallCalc::FindTimeZone(const xtime& time) const {
    if (!time.IsValid())
        return std::optional<xstring>();
    // A row for the very day counts even without a name; the groups of days only with one.
    constexpr std::string_view sql =
        "SELECT TimeZone FROM 'CallCalculation.TimeZones' "
        "WHERE ? BETWEEN FromTime AND ToTime AND (DayOfWeek=? OR (DayOfWeek IN (?,?) AND TimeZone!='')) "
        "ORDER BY DayOfWeek,rowid LIMIT 1";
    const int day = time.DayOfWeekMondayFirst();
    const TDay group = day < Saturday ? WorkingDays : Weekend;
    return Read(sql, HourAndMinute(time), day, group, EveryDay).Then([](const SQLite::TSQLResult& rows) {
        const xstring zone = rows.First().Text(0);
        return zone.empty() ? std::nullopt : std::optional(zone);
    });
}

SQLite::TRead<std::optional<TCallPricing>> TSQLCallCalc::GetPricing(std::string_view distanceZone, int line,
                                                                    std::string_view timeZone) const {
    constexpr std::string_view pricingSql =
        "SELECT * FROM 'CallCalculation.Pricings' WHERE DistanceZone=? AND LineNumber IN (?,0) AND TimeZone IN (?,'') "
        "ORDER BY LineNumber DESC,rowid LIMIT 1";
    constexpr std::string_view stepsSql =
        "SELECT TimeUnits,Charge FROM 'CallCalculation.Charges' WHERE PricingRef=? ORDER BY Rule,rowid";

    const auto lock = Lock();
    const auto rows = Read(pricingSql, distanceZone, Unsigned(line), timeZone);
    if (!rows)
        return rows.Failure();
    const auto row = rows->First();
    if (!row)
        return std::optional<TCallPricing>();
    TCallPricing pricing{
        .DistanceZone = distanceZone,
        .TimeZone = timeZone,
        .BaseOnly = row.Bool("BaseOnly"),
        .TimeUnits = row.Int("TimeUnits"),
    };
    const auto readCharge = [&](const xstring& text) {
        const auto charge = TAmount::Parse(text);
        if (!charge && !pricing.UnreadableCharge)
            pricing.UnreadableCharge = text;
        return charge.value_or(TAmount());
    };
    pricing.BaseCharge = readCharge(row.Text("BaseCharge"));
    if (!pricing.BaseOnly) {
        const auto steps = Read(stepsSql, row.Int64("Ref"));
        if (!steps)
            return steps.Failure();
        for (const auto& step : *steps)
            pricing.Steps.push_back({step.UInt("TimeUnits"), readCharge(step.Text("Charge"))});
    }
    return std::optional(std::move(pricing));
}

}  // namespace orvan
