#pragma once

#include <json/forwards.h>

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "base/text/xstring.h"
#include "base/time/xtime.h"
#include "db/sql_base.h"

namespace orvan {

class TSQLConfig;
struct TClientRoom;
struct TPostedItem;

/// One connection of a connector program.
struct TConnectorInfo {
    uint32_t CID = 0;
    int Socket = -1;
    xstring IP;
    xstring Machine;
    uint32_t Port = 0;
    bool SSL = false;
    xstring UUID;
    xstring Version;
};

/// A row of "Mappings.UserDefinedFields".
struct TUserDefinedField {
    xstring Source;
    xstring Target;
    int Type = 0;

    bool operator==(const TUserDefinedField&) const = default;
};

/// The interface's own bookkeeping: clients, errors, end-of-day runs, connectors, devices and user-defined fields.
class TSQLGeneric : public TSQLBase {
public:
    /// Runs CreateTables, drops the tables of earlier versions and forgets the connectors of the last run.
    explicit TSQLGeneric(TSQLBase& main);

    /// Creates what is missing, except the device list.
    bool CreateTables();

    // Clients: the hotels that the interface serves. Disabled ones count only with `all`.

    // A read gives its answer or the failure of the table, which is no answer that there is no such client: whoever
    // publishes, queues or answers the PMS by it must not take it for one.

    /// The lowest client, or the lowest above `client`; 0 when there is none.
    SQLite::TRead<int> GetFirstClient(bool all = false) const;
    SQLite::TRead<int> GetNextClient(int client, bool all = false) const;
    /// In ascending order, without client 0.
    SQLite::TRead<std::vector<int>> ListClients() const;
    /// False also when the clients cannot be read.
    bool IsMultiClient() const;
    SQLite::TRead<bool> HasClient(int client) const;

    // The error log.

    /// Apostrophes in the message are stored as double quotes.
    bool InsertError(std::string_view level, std::string_view message);
    /// -1 without a database or without the table.
    int CountErrors() const;
    /// Deletes the rows that were written more than that many calendar days before `today`, which the caller
    /// chooses so that a clock ahead deletes nothing. Nothing for the invalid time.
    bool DeleteOldErrors(uint32_t days, const xtime& today);

    // End-of-day runs of the PMS.

    /// Notes at which time of day the business date "YYYYMMDD" began; the newest 21 dates are kept. False also for a
    /// date that is invalid or about ten years off.
    bool InsertEndOfDay(std::string_view date, const xtime& now = xtime::Now());
    /// The usual time of day as "hh:mm"; empty while none is known, or when the history cannot be read.
    xstring GetEndOfDayTime() const;

    // The record of what the PMS has booked. TSQLPOS and TSQLCallCalc create its table.

    bool InsertPostedItem(const TClientRoom& room, int resNo, const TPostedItem& item);
    /// Deletes the items of guests no longer in house from before the day of `review` (when it is invalid, all of
    /// them), and everyone's items from before the day of a valid `limit`.
    bool DeleteOldPostedItems(const xtime& review, const xtime& limit);

    // Connectors.

    /// False also for socket -1 and for a socket that has its row already.
    bool InsertConnector(const TConnectorInfo& connector);
    bool DeleteConnectorBySocket(int socket);
    /// Id 0 means any.
    bool DeleteConnector(std::string_view uuid, uint32_t connectorId);
    /// Empty when the connector is unknown or cannot be read.
    xstring GetConnectorVersion(uint32_t connectorId) const;

    // Devices.

    /// Creates a missing device list, with device 1 made from the single-device settings of section "Config".
    /// `programDirectory` is the default of a file device's local path. An existing list is left alone.
    bool CreateDeviceList(const TSQLConfig& config, std::string_view programDirectory);
    /// An array, empty without devices, of objects with "ID" and "Name" and, as far as their texts parse, "Config" and
    /// "Rat" (the connector's settings); or the failure, which is never an empty list.
    SQLite::TRead<Json::Value> GetDeviceConfigs() const;
    /// Replaces or adds a device. The id must not be 0 nor `config` null; `connectorConfig` may be null.
    bool WriteDeviceConfig(uint32_t deviceId, std::string_view name, const Json::Value& config,
                           const Json::Value& connectorConfig);

    // User-defined fields; only the active ones.

    SQLite::TRead<std::vector<TUserDefinedField>> LoadUserDefinedFields() const;
    /// The sources that begin with "UDF_".
    SQLite::TRead<std::vector<xstring>> ListUserDefinedFlags() const;

private:
    bool CreateEndOfDayHistory();
    void DropObsoleteTables();
};

}  // namespace orvan
