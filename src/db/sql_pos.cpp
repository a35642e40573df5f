/*
 * Translates receipt codes by looking them up in the mapping tables and reads the descriptions of
 * shifts, payments, outlets and articles. For payments and product groups SQL only narrows and
 * sorts the rows, and a loop picks the best one; for cash registers and shifts the SQL ranks them
 * itself. CreateTables makes the posted items and "Pos." tables, while the mapping tables must
 * exist before a Find method reads them.
 */
#include "db/sql_pos.h"

#include "db/posted_items.h"
#include "db/schema.h"
#include "db/table_support.h"

namespace orvan {
namespace {

xstring DescriptionOf(const SQLite::TSQLRow& row, bool recode) {
    xstring description = row.Text("Description");
    if (recode)
        description.Recode(TRecode::Utf8ToLatin1);
    return description;
}

}  // namespace

TSQLPOS::TSQLPOS(TSQLBase& main) : TSQLBase(&main) {
    TablesCreated = CreateTables();
}

bool TSQLPOS::CreateTables() {
    auto transaction = BeginTransaction();
    // The first failure ends the chain, so Commit is reached only when all tables are there. The
    // row of zeros is the default shift: FindShift matches it at any time of day, and
    // GetShiftDescription falls back on it.
    return CreatePostedItemsTable(*this) && CreateTable("Pos.Outlets", Schema::Outlets) &&
           CreateTable("Pos.Payments", Schema::Payments) &&
           CreateTableWithRows("Pos.Shifts", Schema::Shifts, {{0, 0, 0, "default Shift"}}) &&
           CreateTable("Pos.Articles", Schema::Articles) && transaction.Commit();
}

// The SQL sorts by payment alone, so the rank of sub-payment and outlet is worked out in the loop.
// Take payment 5, sub-payment 2, outlet 10 and the rows 5/0 for all outlets giving 100, 5/2 for
// all outlets giving 200, 5/2 for outlets 8 to 12 giving 300, and a catch-all giving 900. The
// candidate goes from 100 to 200, then 300 is returned at once. Without the third row the result
// is 200, and with the catch-all alone it is 900.
SQLite::TRead<int> TSQLPOS::FindPaymentMapping(int payment, int subPayment, int outlet) const {
    constexpr std::string_view sql =
        "SELECT VantorPayment,Payment,SubPayment,FromOutlet FROM 'Mappings.Payment' "
        "WHERE (Payment=?1 AND ((FromOutlet=0 AND ToOutlet=0) OR (?2!=0 AND ?2 BETWEEN FromOutlet AND ToOutlet))) "
        "OR (Payment=0 AND SubPayment=0 AND FromOutlet=0 AND ToOutlet=0) "
        "ORDER BY Payment DESC,rowid";
    int candidate = 0;
    bool replaceable = false;  // a row for any sub-payment has been the candidate
    int fallback = 0;
    const auto rows = Read(sql, Unsigned(payment), Unsigned(outlet));
    // A failed read must not come out as 0, which would tell the caller that no mapping exists.
    if (!rows)
        return rows.Failure();
    for (const auto& row : *rows) {
        const int mapped = row.Int("VantorPayment");
        // For a payment other than 0 this can only be the catch-all row, as the WHERE clause
        // admits no other foreign payment.
        if (row.Int("Payment") != payment) {
            fallback = mapped;
        } else if (row.Int("SubPayment") == subPayment && row.Int("FromOutlet") != 0) {
            // The outlet's own row is final. Its 0 maps the payment to nothing at these outlets: the catch-all row
            // comes later and is not read, so the posting is refused and reported rather than booked on it.
            return mapped != 0 ? mapped : fallback;
        } else if (row.Int("SubPayment") == subPayment) {
            if (candidate == 0 || replaceable)
                candidate = mapped;
        } else if (row.Int("SubPayment") == 0 && candidate == 0) {
            // Taken only while there is no candidate, so a row for any sub-payment never displaces
            // one for the exact sub-payment.
            candidate = mapped;
            replaceable = true;
        }
    }
    return candidate != 0 ? candidate : fallback;
}

SQLite::TRead<int> TSQLPOS::FindProductGroupMapping(int productGroup, int taxReference, int outlet, int shift) const {
    // Without this exit, group 0 would still match the catch-all rows and get their article.
    if (productGroup == 0)
        return 0;
    constexpr std::string_view sql =
        "SELECT TAA,TaxReference,Shift,FromProductGroup FROM 'Mappings.ProductGroup' "
        "WHERE ((FromProductGroup=0 AND ToProductGroup=0) OR ?1 BETWEEN FromProductGroup AND ToProductGroup) "
        "AND ((FromOutlet=0 AND ToOutlet=0) OR (?2!=0 AND ?2 BETWEEN FromOutlet AND ToOutlet)) "
        "AND TaxReference IN (?3,0) AND Shift IN (?4,0) "
        "ORDER BY FromProductGroup DESC,rowid";
    int best = 0;
    int fallback = 0;
    const auto rows = Read(sql, Unsigned(productGroup), Unsigned(outlet), Unsigned(taxReference), Unsigned(shift));
    if (!rows)
        return rows.Failure();
    // Rows come with the highest range start first. For group 25 and tax reference 3, let 20 to 29
    // without tax reference give 10, and 1 to 99 with tax reference 3 give 20. The first sets best
    // to 10, the second overwrites it with 20, because a tax reference outranks the narrower
    // range. Without the second row 10 stays: later rows without tax reference find best already
    // set.
    for (const auto& row : *rows) {
        const bool forAllGroups = row.Int("FromProductGroup") == 0;
        if (row.Int("TaxReference") != 0 || (best == 0 && !forAllGroups))
            best = row.Int("TAA");
        else if (forAllGroups && row.Int("Shift") == 0)
            fallback = row.Int("TAA");
    }
    return best != 0 ? best : fallback;
}

// The comparison in ORDER BY is 1 for the client's own rows and 0 for the others, so it outranks
// the range. For client 2 and register 15, a row of client 2 for any register beats a row of
// client 0 for 10 to 19. Client 0 accepts the ranges of all clients, but only a catch-all row of
// client 0.
SQLite::TRead<int> TSQLPOS::FindCashRegisterMapping(int client, int cashRegister) const {
    constexpr std::string_view sql =
        "SELECT CashRegister FROM 'Mappings.CashRegister' "
        "WHERE (?2 BETWEEN FromOriginal AND ToOriginal AND (?1=0 OR Client IN (?1,0))) "
        "OR (FromOriginal=0 AND ToOriginal=0 AND Client IN (?1,0)) "
        "ORDER BY (?1!=0 AND Client=?1) DESC,FromOriginal DESC,rowid LIMIT 1";
    return Read(sql, client, Unsigned(cashRegister)).Then([](const SQLite::TSQLResult& rows) {
        return rows.First().Int(0);
    });
}

SQLite::TRead<int> TSQLPOS::FindShift(const xtime& time) const {
    if (!time.IsValid())
        return 0;
    // Where two shifts meet in the same minute both match, and max takes the higher number.
    constexpr std::string_view sql =
        "SELECT max(Shift) FROM 'Pos.Shifts' WHERE ? BETWEEN FromTime AND ToTime OR (FromTime=0 AND ToTime=0)";
    return Read(sql, HourAndMinute(time)).Then([](const SQLite::TSQLResult& rows) { return rows.First().Int(0); });
}

SQLite::TRead<std::optional<xstring>> TSQLPOS::GetShiftDescription(int shift, bool recode) const {
    // Shift 0 sorts last, so its description is used only when the shift has no row of its own.
    constexpr std::string_view sql =
        "SELECT Description FROM 'Pos.Shifts' WHERE Shift IN (?,0) ORDER BY Shift DESC,rowid LIMIT 1";
    return Read(sql, Unsigned(shift)).Then([recode](const SQLite::TSQLResult& rows) -> std::optional<xstring> {
        const auto row = rows.First();
        if (!row)
            return std::nullopt;
        return DescriptionOf(row, recode);
    });
}

SQLite::TRead<std::optional<TPosPaymentType>> TSQLPOS::GetPaymentType(int payment, bool recode) const {
    return Read("SELECT * FROM 'Pos.Payments' WHERE Payment=? LIMIT 1", Unsigned(payment))
        .Then([recode](const SQLite::TSQLResult& rows) -> std::optional<TPosPaymentType> {
            const auto row = rows.First();
            if (!row)
                return std::nullopt;
            return TPosPaymentType{row.Int("PaymentType"), DescriptionOf(row, recode)};
        });
}

SQLite::TRead<std::optional<TPosOutlet>> TSQLPOS::GetOutlet(int outlet, bool recode) const {
    // An outlet whose Client is NULL is treated as not defined.
    return Read("SELECT * FROM 'Pos.Outlets' WHERE Outlet=? AND Client NOT NULL LIMIT 1", Unsigned(outlet))
        .Then([recode](const SQLite::TSQLResult& rows) -> std::optional<TPosOutlet> {
            const auto row = rows.First();
            if (!row)
                return std::nullopt;
            return TPosOutlet{row.Int("Client"), DescriptionOf(row, recode)};
        });
}

SQLite::TRead<std::optional<TPosArticle>> TSQLPOS::GetArticle(int device, int article, bool recode) const {
    constexpr std::string_view sql = "SELECT * FROM 'Pos.Articles' WHERE Device=? AND Article=? LIMIT 1";
    return Read(sql, Unsigned(device), Unsigned(article))
        .Then([recode](const SQLite::TSQLResult& rows) -> std::optional<TPosArticle> {
            const auto row = rows.First();
            // A price that does not read whole would be booked as another amount: such an article is not defined.
            const auto charge = row ? TAmount::Parse(row.Text("Charge")) : std::nullopt;
            if (!charge)
                return std::nullopt;
            return TPosArticle{*charge, row.Int("TAA"), DescriptionOf(row, recode)};
        });
}

}  // namespace orvan
