#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string_view>

#include "base/text/xstring.h"
#include "base/time/xtime.h"
#include "model/amount.h"

namespace orvan {

class TInstanceContext;
class TSQLCallCalc;
class TSQLConfig;

/// Where the charge of a call may come from. Any other stored value acts like None.
enum class TChargeSource : int {
    None = -1,
    Units = 0,        ///< Counted by the telephone system, priced by the PMS.
    Price = 1,        ///< Given by the telephone system.
    Calculation = 2,  ///< TCallCalculation::CalculateCharge.
};

/// The section "PbxPosting".
struct TCallSettings {
    /// The sources in the order in which they are tried.
    std::array<TChargeSource, 3> Precedences{TChargeSource::None, TChargeSource::None, TChargeSource::None};
    TAmount GuestFactor;  ///< For a call that is booked on a reservation.
    TAmount AdminFactor;  ///< For any other.
    int SuppressDigits = 0;
    xstring TemplateMainText;
    xstring TemplateAdditionalText;
    xstring DefaultDistanceZone;
    xstring DefaultTimeZone;
    TAmount DefaultCharge;  ///< For a call that would cost nothing.
    /// The default charge's text when it does not read whole as an amount: read as far as it goes it would book
    /// another charge, so no call is priced by it.
    std::optional<xstring> UnreadableDefaultCharge;

    /// Missing and unusable values get their defaults.
    static TCallSettings Read(const TSQLConfig& config);
};

/// The price of a call, and how it was found.
struct TCallCharge {
    TAmount Charge;  ///< Before any factor.
    xstring Number;  ///< As the filters have rewritten it.
    xstring DistanceZone;
    xstring TimeZone;
    /// The tariff's charge, or the default charge that would stand in, that does not read as an amount. The charge is
    /// then zero, and is no price: not even the default charge stands in for it.
    std::optional<xstring> UnreadableCharge;
    bool UnreadableDefault = false;  ///< UnreadableCharge is the default charge's.
    /// The failure of a tariff table that could not be read. The call then has no price at all.
    std::optional<xstring> UnreadableTables;
};

/// Prices telephone calls from the tariff tables. Thread-safe.
class TCallCalculation {
public:
    /// Activates when the database is open.
    explicit TCallCalculation(TInstanceContext& instance);

    /// Reads the settings; without `keep` the table object is a new one. Throws, and leaves the calculation inactive,
    /// when the database is closed.
    /// Leaves it inactive when the tables cannot be made. False, with the calculation as it was, when a setting cannot
    /// be read.
    bool Activate(bool keep);
    void Deactivate();
    bool IsActive() const { return GetTables() != nullptr; }

    /// Those of the last activation, all from one moment.
    TCallSettings GetSettings() const;

    /// The duration is in seconds. While inactive, or at a call level without calculation, the charge is zero and the
    /// zones are empty. A tariff with a charge that does not read gives no price but UnreadableCharge.
    TCallCharge CalculateCharge(int line, std::string_view number, const xtime& start, uint32_t duration) const;

private:
    std::shared_ptr<TSQLCallCalc> GetTables() const;

    TInstanceContext& Instance;

    mutable std::mutex Mutex;              // a leaf
    TCallSettings Settings;                // guarded by Mutex
    std::shared_ptr<TSQLCallCalc> Tables;  // guarded by Mutex; null while inactive
};

}  // namespace orvan
