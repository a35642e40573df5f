#pragma once

#include <optional>

#include "base/time/xtime.h"
#include "db/sql_base.h"
#include "model/amount.h"

namespace orvan {

struct TPosOutlet {
    int Client = 0;
    xstring Description;
};

struct TPosPaymentType {
    int Type = 0;
    xstring Description;
};

struct TPosArticle {
    TAmount Charge;
    int TAA = 0;
    xstring Description;
};

/// Turns the codes of a receipt into those of the PMS. Thread-safe.
///
/// In the mapping tables, which TSQLMappings creates, 0 and the range 0 to 0 mean "any"; of rows that rank alike, the
/// older one comes first. A result of 0 means no mapping. With `recode`, a description is turned from UTF-8 into
/// single bytes. A reader that decides where a receipt is booked gives its result or the failure of the read.
class TSQLPOS : public TSQLBase {
public:
    /// Runs CreateTables.
    explicit TSQLPOS(TSQLBase& main);

    bool CreateTables();
    /// What the constructor's CreateTables gave.
    bool HasTables() const { return TablesCreated; }

    /// The PMS payment. Best is the sub-payment at this outlet, then the sub-payment at all outlets, then the payment
    /// with any sub-payment, then the catch-all row.
    SQLite::TRead<int> FindPaymentMapping(int payment, int subPayment, int outlet) const;

    /// The PMS article. Best is the last row with the tax reference, then the group range that starts highest, then
    /// the catch-all row. Product group 0 has none.
    SQLite::TRead<int> FindProductGroupMapping(int productGroup, int taxReference, int outlet, int shift) const;

    /// The PMS cash register. The client's own rows come first, and among them the range that starts highest.
    SQLite::TRead<int> FindCashRegisterMapping(int client, int cashRegister) const;

    /// The highest shift that covers the time of day. Shifts include both ends and do not wrap past midnight.
    SQLite::TRead<int> FindShift(const xtime& time) const;

    /// That of the default shift when the shift has no row.
    SQLite::TRead<std::optional<xstring>> GetShiftDescription(int shift, bool recode = false) const;

    SQLite::TRead<std::optional<TPosPaymentType>> GetPaymentType(int payment, bool recode = false) const;
    SQLite::TRead<std::optional<TPosOutlet>> GetOutlet(int outlet, bool recode = false) const;
    /// Nothing for an article that is not there, and for one whose Charge is no whole amount (TAmount::Parse).
    SQLite::TRead<std::optional<TPosArticle>> GetArticle(int device, int article, bool recode = false) const;

private:
    bool TablesCreated = false;
};

}  // namespace orvan
