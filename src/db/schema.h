#pragma once

#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "sql/result.h"
#include "sql/table_def.h"

// The tables of data.kiv that the program creates, each with the columns that it uses in their order. The table
// classes create them from these lists, and an older database gains from them the columns that it lacks.

namespace orvan {

class TSQLBase;

struct TTableSchema {
    std::string_view Name;
    SQLite::TSQLTableDef Columns;
};

namespace Schema {

using enum SQLite::TSQLColumnDef::TType;
using enum SQLite::TSQLColumnDef::TOption;
using TColumn = SQLite::TSQLColumnDef;

inline constexpr TColumn Config[] = {{"Section", Text, NotNull}, {"Key", Text, NotNull}, {"Value", Text}};
inline constexpr TColumn Errors[] = {{"Level", Text, NotNull}, {"Message", Text, NotNull}, {"TimeStamp", Text}};

inline constexpr TColumn Clients[] = {{"Client", PrimaryKey}, {"Disabled", Integer, NotNull}};
inline constexpr TColumn Connectors[] = {
    {"CID", Integer}, {"Socket", Integer, NotNull}, {"IP", Text, NotNull}, {"Machine", Text},
    {"UUID", Text},   {"TimeStamp", Text},          {"Version", Text},     {"Port", Integer},
    {"SSL", Integer},
};
inline constexpr TColumn EndOfDays[] = {{"Date", PrimaryKey, ReplaceOnConflict}, {"Offset", Integer, NotNull}};
inline constexpr TColumn UserDefinedFields[] = {
    {"Source", Text, NotNull}, {"Target", Text, NotNull}, {"Type", Integer, NotNull}, {"Active", Integer, NotNull}};
inline constexpr TColumn Devices[] = {
    {"DeviceID", Integer, NotNull}, {"DeviceName", Text, NotNull}, {"Config", Text, NotNull}, {"nVia", Text, NotNull}};
inline constexpr TColumn WakeupCalls[] = {
    {"Client", Integer, NotNull}, {"RoomName", Text, NotNull},     {"WakeNumber", Integer},
    {"WakeUpTime", Integer},      {"Performed", Integer, NotNull}, {"Description", Text},
};

inline constexpr TColumn Rooms[] = {
    {"Client", Integer, NotNull}, {"RoomName", Text, NotNull}, {"CheckIn", Integer},
    {"RoomType", Integer},        {"RoomState", Integer},
};
inline constexpr TColumn Guests[] = {
    {"ResNo", Integer, NotNull},
    {"Client", Integer, NotNull},
    {"RoomName", Text, NotNull},
    {"CheckOut", Integer, NotNull},
    {"Master", Integer, NotNull},
    {"Sequence", Integer, NotNull},
    {"Caller", Integer, NotNull},
    {"Arrival", Integer},
    {"Departure", Integer},
    {"WakeNumber", Integer},
    {"WakeUpTime", Integer},
    {"WakeTries", Integer},
    {"Flags", Text},
    {"DisplayName", Text},
};
inline constexpr TColumn Extensions[] = {
    {"Client", Integer, NotNull}, {"RoomName", Text, NotNull},  {"Extension", Text, NotNull},
    {"Wakeup", Integer, NotNull}, {"Groups", Integer, NotNull}, {"Switch", Integer, NotNull},
    {"Lamp", Integer, NotNull},   {"CCT", Integer, NotNull},
};
inline constexpr TColumn GuestMessages[] = {
    {"Client", Integer, NotNull}, {"ResNo", Integer, NotNull}, {"Number", Integer, NotNull}, {"Sent", Integer, NotNull},
    {"Read", Integer, NotNull},   {"Text", Text, NotNull},     {"Hash", Integer, NotNull},   {"TimeStamp", Text},
};
inline constexpr TColumn GuestCards[] = {
    {"Client", Integer, NotNull},       {"ResNo", Integer, NotNull},     {"CardIdentifier", Text, NotNull},
    {"CardSequence", Integer, NotNull}, {"Reference", Integer, NotNull},
};
inline constexpr TColumn GuestInvoices[] = {
    {"Client", Integer, NotNull}, {"ResNo", Integer, NotNull}, {"Date", Text, NotNull}, {"Text", Text, NotNull},
    {"Amount", Text, NotNull},    {"Currency", Text},          {"Type", Integer},       {"MainGroup", Integer},
    {"Payment", Integer},
};

inline constexpr TColumn DeviceMappings[] = {
    {"Device", Integer, NotNull}, {"TAA", Integer, NotNull}, {"Description", Text}};
inline constexpr TColumn ProductGroupMappings[] = {
    {"FromProductGroup", Integer, NotNull},
    {"ToProductGroup", Integer, NotNull},
    {"TaxReference", Integer, NotNull},
    {"FromOutlet", Integer, NotNull},
    {"ToOutlet", Integer, NotNull},
    {"Shift", Integer, NotNull},
    {"TAA", Integer, NotNull},
    {"Description", Text},
};
inline constexpr TColumn PaymentMappings[] = {
    {"Payment", Integer, NotNull},  {"SubPayment", Integer, NotNull},    {"FromOutlet", Integer, NotNull},
    {"ToOutlet", Integer, NotNull}, {"VantorPayment", Integer, NotNull}, {"Description", Text},
};
inline constexpr TColumn CashRegisterMappings[] = {
    {"Client", Integer, NotNull},
    {"FromOriginal", Integer, NotNull},
    {"ToOriginal", Integer, NotNull},
    {"CashRegister", Integer, NotNull},
    {"Description", Text},
};
inline constexpr TColumn RoomMappings[] = {{"DeviceRoom", Text, NotNull}, {"VantorRoom", Text, NotNull}};
inline constexpr TColumn RoomTreatments[] = {{"VantorRoom", Text, NotNull}, {"IsRoom", Integer, NotNull}};

// A finished row has no TimeStamp. ExecuteTime is 0 for a due message, else the raw time at which it becomes due.
inline constexpr TColumn Messages[] = {
    {"Ref", PrimaryKey, AutoIncrement},
    {"Client", Integer, NotNull},
    {"ResNo", Integer},
    {"MessageID", Integer, NotNull},
    {"MessageType", Text},
    {"Automate", Integer, NotNull},
    {"AutomateClass", Integer, NotNull},
    {"QueueClient", Integer, NotNull},
    {"TimeStamp", Text},
    {"ExecuteTime", Integer},
    {"Command", Text},
    {"Flags", Text},
};
inline constexpr TColumn MessageHistory[] = {
    {"Ref", Integer, NotNull},
    {"Client", Integer, NotNull},
    {"ResNo", Integer},
    {"MessageID", Integer, NotNull},
    {"MessageType", Text},
    {"Automate", Integer, NotNull},
    {"AutomateClass", Integer, NotNull},
    {"QueueClient", Integer, NotNull},
    {"Command", Text},
    {"Flags", Text},
};

inline constexpr TColumn PostedItems[] = {
    {"Client", Integer, NotNull},    {"RoomName", Text, NotNull}, {"ResNo", Integer, NotNull},
    {"VantorRef", Integer, NotNull}, {"Total", Text, NotNull},    {"Quantity", Integer, NotNull},
    {"TimeStamp", Text, NotNull},    {"Command", Text, NotNull},
};
inline constexpr TColumn Outlets[] = {
    {"Client", Integer, NotNull}, {"Outlet", Integer, NotNull}, {"Description", Text}};
inline constexpr TColumn Payments[] = {{"Payment", Integer}, {"PaymentType", Integer}, {"Description", Text}};
inline constexpr TColumn Shifts[] = {
    {"Shift", Integer, NotNull}, {"FromTime", Integer, NotNull}, {"ToTime", Integer, NotNull}, {"Description", Text}};
inline constexpr TColumn Articles[] = {
    {"Device", Integer, NotNull}, {"Article", Integer, NotNull},  {"Charge", Text, NotNull},
    {"TAA", Integer, NotNull},    {"Description", Text, NotNull},
};

inline constexpr TColumn DialFilters[] = {
    {"DialledNumber", Text, NotNull}, {"DeleteChars", Integer, NotNull}, {"ReplaceWith", Text, NotNull}};
inline constexpr TColumn DistanceZones[] = {
    {"DialledNumber", Text, NotNull}, {"DistanceZone", Text, NotNull}, {"Threshold", Integer, NotNull}};
inline constexpr TColumn TimeZones[] = {{"DayOfWeek", Integer, NotNull},
                                        {"FromTime", Integer, NotNull},
                                        {"ToTime", Integer, NotNull},
                                        {"TimeZone", Text, NotNull}};
inline constexpr TColumn Pricings[] = {
    {"Ref", PrimaryKey, AutoIncrement}, {"LineNumber", Integer, NotNull}, {"DistanceZone", Text, NotNull},
    {"TimeZone", Text, NotNull},        {"TimeUnits", Integer, NotNull},  {"BaseCharge", Text, NotNull},
    {"BaseOnly", Integer, NotNull},
};
inline constexpr TColumn Charges[] = {
    {"TimeUnits", Text, NotNull},     {"Charge", Text, NotNull}, {"Rule", Integer, NotNull},
    {"PricingRef", Integer, NotNull}, {"Description", Text},
};

inline constexpr TTableSchema Tables[] = {
    {"Interface.Config", Config},
    {"Interface.Error", Errors},
    {"history.error", Errors},
    {"Interface.Clients", Clients},
    {"Interface.Connector", Connectors},
    {"history.eod", EndOfDays},
    {"Mappings.UserDefinedFields", UserDefinedFields},
    {"Interface.Config.Devices", Devices},
    {"WakeupCalls", WakeupCalls},
    {"Rooms", Rooms},
    {"Guests", Guests},
    {"Extensions", Extensions},
    {"Guests.Messages", GuestMessages},
    {"Guests.Cards", GuestCards},
    {"Guests.Invoice", GuestInvoices},
    {"Mappings.Device", DeviceMappings},
    {"Mappings.ProductGroup", ProductGroupMappings},
    {"Mappings.Payment", PaymentMappings},
    {"Mappings.CashRegister", CashRegisterMappings},
    {"Mappings.Room", RoomMappings},
    {"Rooms.Treatments", RoomTreatments},
    {"Messages", Messages},
    {"history.messages", MessageHistory},
    {"PostedItems", PostedItems},
    {"Pos.Outlets", Outlets},
    {"Pos.Payments", Payments},
    {"Pos.Shifts", Shifts},
    {"Pos.Articles", Articles},
    {"CallCalculation.Filters", DialFilters},
    {"CallCalculation.DistanceZones", DistanceZones},
    {"CallCalculation.TimeZones", TimeZones},
    {"CallCalculation.Pricings", Pricings},
    {"CallCalculation.Charges", Charges},
};

}  // namespace Schema

/// The table's entry in Schema::Tables, by its exact name; null for a table of which the program knows no columns.
const TTableSchema* FindTableSchema(std::string_view table);

/// The program's tables as they stand, for FindTableFaults. Empty when the schema could not be read.
struct TTableShapes {
    SQLite::TSQLStatus Read;
    std::set<std::string> Tables;    ///< of Schema::Tables, those that are tables
    std::set<std::string> Triggers;  ///< on those tables, each as its name and its text
};
TTableShapes ReadTableShapes(const TSQLBase& database);

/// What keeps the program from using its tables, one line for each: one of Schema::Tables that is a view, an index or a
/// virtual table, or that lacks one of its columns. Compared with `before`, also one that is gone and a trigger on one
/// of them that is new. A schema that cannot be read is a fault too.
std::vector<std::string> FindTableFaults(const TSQLBase& database, const TTableShapes* before = nullptr);

/// What AddMissingColumns did: "Table.Column" for each column added, and the columns that could not be.
struct TColumnUpgrade {
    std::vector<std::string> Added;
    std::vector<std::string> Refused;  ///< key columns, which SQLite cannot add to a table
    bool Ok = true;                    ///< false when a column was refused, the tables could not be read or the
                                       ///< transaction failed: nothing added
    SQLite::TSQLStatus Failure;        ///< the first failure of a read or of the transaction
};

/// Gives every existing table of Schema::Tables the columns that it lacks, in one transaction, or none when one of them
/// is a key column. Rows that are there already get 0 or the empty text in them: what the program reads as "none".
/// Tables that are missing are left to their classes.
TColumnUpgrade AddMissingColumns(TSQLBase& database);

}  // namespace orvan
