// What TGuestBook does when the PMS has begun a new business day.

#include "base/log/log.h"
#include "base/text/xstream.h"
#include "db/sql_config.h"
#include "db/sql_generic.h"
#include "db/sql_inhouse_state.h"
#include "engine/connector/rat_client.h"
#include "engine/context.h"
#include "engine/dispatch/dispatcher.h"
#include "engine/dispatch/guest_book.h"

namespace orvan {
namespace {

constexpr int DefaultReviewDays = 7;
constexpr int MaxPostedItemDays = 31;

xtime DaysBefore(xtime date, int days) {
    return date.AddSeconds(-std::chrono::seconds(std::chrono::days(days)).count());
}

/// The items of departed guests go after the review period, and all others after a month. A period that cannot be
/// read is not the default, which may be shorter: nothing goes then, until the next day change.
void DeleteOldPostedItems(TInstanceContext& instance, const xtime& date) {
    const auto period = instance.GetConfig().ReadValue<int>("PosPosting", "PostedItemsReviewDays", DefaultReviewDays);
    if (!period) {
        instance.GetLog().Log(Concat("dispatcher: no posted items are deleted, for the review period cannot be read - ",
                                     period.Status().Error),
                              TLevel::Warning);
        return;
    }
    const int days = *period;
    const xtime review = days >= 1 && days <= MaxPostedItemDays ? DaysBefore(date, days) : xtime();
    instance.GetGeneric().DeleteOldPostedItems(review, DaysBefore(date, MaxPostedItemDays));
}

void TellConnectors(TInstanceContext& instance) {
    const auto link = instance.GetConnectorLink();
    if (link && instance.GetConfig().GetBool("Communicator", "NightAudit", true))
        link->SendTriggerToAll(TConnectorTrigger::DayChange);
}

/// The date of the first start stands only until the PMS names one, which replaces it whether earlier or later: the
/// first start may have been made with a clock far ahead, and no day would change until that date.
void TakeFirstVantorDate(TInstanceContext& instance, const xtime& date) {
    TSQLConfig& config = instance.GetConfig();
    const xstring text = date.Format("%Y%m%d");
    auto transaction = config.BeginTransaction();
    if (config.SetValue("System", "VantorDate", text) &&
        config.DeleteValue(TSQLConfig::StateSection, TSQLConfig::DefaultVantorDateKey) && transaction.Commit())
        instance.GetLog().Log(Concat("dispatcher: the PMS names the business date ", text), TLevel::Info);
}

}  // namespace

void TGuestBook::SetVantorDate(std::string_view text) {
    TInstanceContext& instance = Dispatcher.GetContext();
    // Read leniently, a month 13 would be a day of the next year, and no day would change again before it.
    const auto read = ReadWholeTime(text, "YYYYMMDD", {.EmptyIsNone = true});
    if (!read)
        instance.GetLog().Log(Concat("dispatcher: the PMS business date '", text, "' is no date and is ignored"),
                              TLevel::Warning);
    if (!read || !read->IsValid())
        return;
    const xtime date = *read;
    // A stored date that cannot be read is not none: taken for none, each date that the PMS names would change the day
    // again.
    TSQLConfig& config = instance.GetConfig();
    const auto first = config.ReadText(TSQLConfig::StateSection, TSQLConfig::DefaultVantorDateKey);
    const auto current = config.ReadVantorDate();
    if (!first || !current) {
        instance.GetLog().Log(Concat("dispatcher: the day does not change yet, for the business date cannot be read - ",
                                     (first ? current.Status() : first.Status()).Error),
                              TLevel::Warning);
        return;
    }
    if (!first->empty())
        return TakeFirstVantorDate(instance, date);
    if (current->IsValid() && date <= *current)
        return;

    Dispatcher.GetMessageStore().ArchiveMessages();
    instance.GetGeneric().InsertEndOfDay(text);
    instance.DailyBackup(false);
    instance.GetInhouseState().DeleteCheckedOutGuests();
    DeleteOldPostedItems(instance, date);
    Dispatcher.OnVantorDayChange(date);
    TellConnectors(instance);

    // The date comes last: a day change that was cut short runs again with the next list of guests.
    instance.GetConfig().SetValue("System", "VantorDate", date.Format("%Y%m%d"));
    instance.GetDatabase().GetConnection().Vacuum();
}

}  // namespace orvan
