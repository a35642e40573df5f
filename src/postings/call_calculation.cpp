#include "postings/call_calculation.h"

#include <algorithm>
#include <span>

#include "base/exception.h"
#include "base/log/log.h"
#include "db/sql_call_calc.h"
#include "db/sql_config.h"
#include "engine/context.h"
#include "sql/read_watch.h"

namespace orvan {
namespace {

constexpr std::string_view Section = "PbxPosting";
constexpr std::string_view DefaultChargeKey = "DefaultCharge";
constexpr TAmount MaxFactor{10};

/// Filters can feed one another without end, as "0" to "00" does on its own.
constexpr int MaxFilterPasses = 100;

/// The first two never name the same source. Unless it is switched off, the third makes up for the units or the price.
std::array<TChargeSource, 3> ReadPrecedences(const TSQLConfig& config) {
    using enum TChargeSource;
    constexpr TChargeSource Unused{3};
    const auto read = [&](std::string_view key, TChargeSource fallback) {
        return TChargeSource{config.GetValue<int>(Section, key, static_cast<int>(fallback))};
    };
    const auto known = [](TChargeSource source) { return source >= None && source <= Calculation ? source : Units; };

    const TChargeSource first = known(read("FirstPrecedence", Units));
    TChargeSource second = known(read("SecondPrecedence", Price));
    TChargeSource third = read("ThirdPrecedence", Unused);
    if (second == first && first != None)
        second = first == Units ? Price : Units;

    const auto named = [&](TChargeSource source) { return first == source || second == source; };
    if (third != None && !named(Units))
        third = Units;
    else if (third != None && !named(Price))
        third = Price;
    return {first, second, third};
}

TAmount ReadFactor(const TSQLConfig& config, std::string_view key) {
    const TAmount factor(config.GetText(Section, key, "1"));
    return factor > TAmount() && factor <= MaxFactor ? factor : TAmount(1, 1);
}

/// How many characters the filter takes from the front of the number; nothing when it does not apply.
std::optional<size_t> MatchLength(const TDialFilter& filter, std::string_view number) {
    const int64_t length = std::ssize(filter.DialledNumber) + filter.DeleteChars;
    if (filter.DialledNumber.empty() || !number.starts_with(filter.DialledNumber) || length < 0 ||
        length > std::ssize(number))
        return std::nullopt;
    return static_cast<size_t>(length);
}

xstring ApplyFilters(xstring number, std::span<const TDialFilter> filters) {
    for (int pass = 0; pass < MaxFilterPasses; ++pass) {
        const TDialFilter* best = nullptr;
        for (const TDialFilter& filter : filters) {
            if (MatchLength(filter, number) && (!best || filter.DialledNumber.size() > best->DialledNumber.size()))
                best = &filter;
        }
        if (!best)
            break;
        number.replace(0, *MatchLength(*best, number), best->ReplaceWith);
    }
    return number;
}

/// A bound counts from the start of the call. One that is not above the units used so far counts from there instead.
TAmount PriceUnits(uint32_t units, std::span<const TChargeStep> steps, TAmount charge) {
    uint32_t consumed = 0;
    for (const TChargeStep& step : steps) {
        const uint32_t room = step.Bound > consumed ? step.Bound - consumed : step.Bound;
        const uint32_t left = units - consumed;
        const uint32_t taken = room == 0 || &step == &steps.back() ? left : std::min(left, room);
        charge += step.Charge * TAmount(taken);
        consumed += taken;
        if (consumed == units)
            break;
    }
    return charge;
}

TAmount Price(const TCallPricing& pricing, uint32_t duration, uint32_t threshold) {
    if (duration <= threshold)
        return {};
    if (pricing.BaseOnly || pricing.TimeUnits == 0)
        return pricing.BaseCharge;
    const uint32_t units = (duration - threshold - 1) / static_cast<uint32_t>(pricing.TimeUnits) + 1;
    return PriceUnits(units, pricing.Steps, pricing.BaseCharge);
}

}  // namespace

TCallSettings TCallSettings::Read(const TSQLConfig& config) {
    const xstring defaultCharge = config.GetText(Section, DefaultChargeKey);
    const auto readCharge = TAmount::Parse(defaultCharge);
    return {
        .Precedences = ReadPrecedences(config),
        .GuestFactor = ReadFactor(config, "GuestFactor"),
        .AdminFactor = ReadFactor(config, "AdminFactor"),
        .SuppressDigits = config.GetValue<int>(Section, "SuppressDigits"),
        .TemplateMainText = config.GetText(Section, "TemplateMainText", "$DN from $EX"),
        .TemplateAdditionalText = config.GetText(Section, "TemplateAdditionalText"),
        .DefaultDistanceZone = config.GetText(Section, "DefaultDistanceZone", "Default"),
        .DefaultTimeZone = config.GetText(Section, "DefaultTimeZone", "Default"),
        .DefaultCharge = readCharge.value_or(TAmount()),
        .UnreadableDefaultCharge = readCharge ? std::nullopt : std::optional(defaultCharge),
    };
}

TCallCalculation::TCallCalculation(TInstanceContext& instance) : Instance(instance) {
    if (Instance.GetDatabase().IsOpen())
        Activate(false);
}

bool TCallCalculation::Activate(bool keep) {
    TSQLBase& database = Instance.GetDatabase();
    const auto databaseLock = database.Lock();
    if (!database.IsOpen()) {
        Deactivate();
        MY_THROW("Activated");
    }

    // The calculation never looks inactive in between, which would make a call free.
    auto tables = keep ? GetTables() : nullptr;
    if (!tables)
        tables = std::make_shared<TSQLCallCalc>(database);
    // A call would be priced by what cannot be read.
    if (!tables->HasTables()) {
        Deactivate();
        return true;
    }
    tables->DeleteOrphanCharges();
    TSQLConfig& config = Instance.GetConfig();
    // Only a setting that is not there gets its default: one that cannot be read is not overwritten.
    if (const auto stored = config.HasValue(Section, DefaultChargeKey); stored && !*stored)
        config.SetValue(Section, DefaultChargeKey, "0");
    // Nor is a call priced by a default that stands for a factor or a charge that cannot be read.
    const SQLite::TReadWatch reads;
    TCallSettings settings = TCallSettings::Read(config);
    if (reads.Failed()) {
        Instance.GetLog().Log("database: the call charge settings cannot be read", TLevel::Exception);
        return false;
    }

    std::lock_guard lock(Mutex);
    Tables.swap(tables);
    Settings = std::move(settings);
    return true;
}

void TCallCalculation::Deactivate() {
    std::shared_ptr<TSQLCallCalc> tables;  // goes after the mutex is released
    std::lock_guard lock(Mutex);
    Tables.swap(tables);
}

TCallSettings TCallCalculation::GetSettings() const {
    std::lock_guard lock(Mutex);
    return Settings;
}

std::shared_ptr<TSQLCallCalc> TCallCalculation::GetTables() const {
    std::lock_guard lock(Mutex);
    return Tables;
}

TCallCharge TCallCalculation::CalculateCharge(int line, std::string_view number, const xtime& start,
                                              uint32_t duration) const {
    // One tariff and one set of settings for the whole call.
    const auto databaseLock = Instance.GetDatabase().Lock();
    const auto tables = GetTables();
    if (!tables || !tables->IsOpen() || Instance.GetFeatures().CallLevel < TCallLevel::FullCalculation)
        return {.Number = number};
    const TCallSettings settings = GetSettings();

    TCallCharge call{.Number = number};
    // Priced without a table, the call would cost what the default charge says, or be rewritten by no filter.
    const auto unreadable = [&](const SQLite::TSQLStatus& failure) {
        call.UnreadableTables = failure.Error.empty() ? xstring("unknown failure") : xstring(failure.Error);
        return call;
    };
    const auto filters = tables->ListDialFilters();
    if (!filters)
        return unreadable(filters.Status());
    call.Number = ApplyFilters(number, *filters);
    const auto zone = tables->FindDistanceZone(call.Number);
    if (!zone)
        return unreadable(zone.Status());
    const TDistanceZone distance = zone->value_or(TDistanceZone());
    call.DistanceZone = distance.Zone.empty() ? settings.DefaultDistanceZone : distance.Zone;
    const auto timeZone = tables->FindTimeZone(start);
    if (!timeZone)
        return unreadable(timeZone.Status());
    call.TimeZone = timeZone->value_or(settings.DefaultTimeZone);

    const auto read = tables->GetPricing(call.DistanceZone, line, call.TimeZone);
    if (!read)
        return unreadable(read.Status());
    const std::optional<TCallPricing>& pricing = *read;
    if (pricing && pricing->UnreadableCharge) {
        call.UnreadableCharge = pricing->UnreadableCharge;
        return call;
    }
    if (pricing)
        call.Charge = Price(*pricing, duration, static_cast<uint32_t>(std::max(distance.Threshold, 0)));
    if (call.Charge.IsZero() && settings.UnreadableDefaultCharge) {
        call.UnreadableCharge = settings.UnreadableDefaultCharge;
        call.UnreadableDefault = true;
    } else if (call.Charge.IsZero()) {
        call.Charge = settings.DefaultCharge;
    }
    return call;
}

}  // namespace orvan
