#include "db/posted_items.h"

#include "db/schema.h"
#include "db/sql_generic.h"
#include "db/table_support.h"
#include "model/posting_records.h"
#include "model/reservation.h"

namespace orvan {
namespace {

std::optional<xstring> DayOrNull(const xtime& time) {
    return time.IsValid() ? std::optional(time.Format("%Y.%m.%d")) : std::nullopt;
}

}  // namespace

bool CreatePostedItemsTable(TSQLBase& database) {
    return database.CreateTable("PostedItems", Schema::PostedItems);
}

bool TSQLGeneric::InsertPostedItem(const TClientRoom& room, int resNo, const TPostedItem& item) {
    const xtime time = item.Time.IsValid() ? item.Time : xtime::Now();
    return Execute(
               "INSERT INTO 'PostedItems' (Client,RoomName,ResNo,VantorRef,Total,Quantity,TimeStamp,Command) "
               "VALUES (?,?,?,?,?,?,?,?)",
               room.Client, room.RoomName, Unsigned(resNo), Unsigned(item.VantorRef), item.Amount.Format(true),
               item.Quantity, time.Format(TimeStampFormat), item.Command)
        .Ok();
}

bool TSQLGeneric::DeleteOldPostedItems(const xtime& review, const xtime& limit) {
    constexpr std::string_view sql =
        "DELETE FROM 'PostedItems' WHERE TimeStamp<?2 OR ((?1 IS NULL OR TimeStamp<?1) AND "
        "ResNo NOT IN (SELECT ResNo FROM 'Guests' WHERE ResNo!=0 AND CheckOut=0))";
    return ExecuteIfPresent(*this, "PostedItems", sql, DayOrNull(review), DayOrNull(limit));
}

}  // namespace orvan
