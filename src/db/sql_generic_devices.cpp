/*
 * Keeps the device list in one table, with the settings of each device as JSON text in its row. A
 * new table starts with one device built from the flat settings; after that, devices are replaced
 * or added singly by id. Settings are written as compact JSON, while reading also accepts
 * apostrophes for quotes and leaves out a part that does not parse, so one bad text does not cost
 * the whole list. The column "nVia" reaches callers under the key "Rat".
 */
#include "base/json/json.h"
#include "db/schema.h"
#include "db/sql_config.h"
#include "db/sql_generic.h"

namespace orvan {
namespace {

constexpr std::string_view DeviceTable = "Interface.Config.Devices";

// Values of "DeviceType".
constexpr int FileDevice = 1;
constexpr int SingleConnectionServer = 4;
constexpr int MultiConnectionServer = 6;

// The port decides the kind: 0 gives a file device with two paths, any other number a server.
// SocketServer 5000 with MultipleConnections off gives DeviceType 4, ListenPort 5000 and the key
// AllowNewConnection, which type 6 does not get.
SQLite::TSQLValues FirstDevice(const TSQLConfig& settings, std::string_view programDirectory) {
    Json::Value config;
    config["CommunicatorID"] = 1;
    config["LogLevel"] = 1;
    config["JID"] = settings.GetText("Config", "JID");

    const auto port = settings.GetValue<uint32_t>("Config", "SocketServer");
    if (port == 0) {
        config["DeviceType"] = FileDevice;
        config["LocalPath"] = settings.GetValue<xstring>("Config", "LocalDataPath", programDirectory);
        config["RemotePath"] = settings.GetText("Config", "RemoteDataPath", "c:/tmp/");
    } else {
        const bool multiple = settings.GetBool("Config", "MultipleConnections", true);
        config["DeviceType"] = multiple ? MultiConnectionServer : SingleConnectionServer;
        config["ListenPort"] = port;
        config["SSL"] = settings.GetBool("Config", "TransportLayerSecurity");
        if (!multiple)
            config["AllowNewConnection"] = settings.GetBool("Config", "AllowNewConnection");
    }
    // The values go by position, so they must stay in the column order of Schema::Devices.
    return {1, port == 0 ? "file device" : "socket server", CompactJson(config), ""};
}

/// Older databases and hand-written imports hold JSON with apostrophes for quotes.
std::optional<Json::Value> ParseStoredJson(xstring text) {
    // The text is tried as it stands first, since the replacement would spoil valid JSON such as
    // {"Name":"Guest's"}. Only text that fails is converted: {'ID':1} becomes {"ID":1}.
    auto value = ParseJson(text);
    return value ? value : ParseJson(text.ReplaceAll("'", "\""));
}

}  // namespace

bool TSQLGeneric::CreateDeviceList(const TSQLConfig& config, std::string_view programDirectory) {
    const auto lock = Lock();
    return CreateTableWithRows(DeviceTable, Schema::Devices, {FirstDevice(config, programDirectory)});
}

SQLite::TRead<Json::Value> TSQLGeneric::GetDeviceConfigs() const {
    return Read("SELECT DeviceID,DeviceName,Config,nVia FROM 'Interface.Config.Devices' WHERE DeviceID>0")
        .Then([](const SQLite::TSQLResult& rows) {
            Json::Value devices(Json::arrayValue);
            for (const auto& row : rows) {
                Json::Value& device = devices.append(Json::objectValue);
                device["ID"] = row.Int("DeviceID");
                device["Name"] = row.Text("DeviceName");
                if (auto config = ParseStoredJson(row.Text("Config")))
                    device["Config"] = std::move(*config);
                if (auto connectorConfig = ParseStoredJson(row.Text("nVia")))
                    device["Rat"] = std::move(*connectorConfig);
            }
            return devices;
        });
}

bool TSQLGeneric::WriteDeviceConfig(uint32_t deviceId, std::string_view name, const Json::Value& config,
                                    const Json::Value& connectorConfig) {
    if (deviceId == 0 || config.isNull())
        return false;
    // In its place: the devices are set up in the order of their rows, and the first file device may be the exchange's.
    const std::string configText = CompactJson(config);
    // A null connectorConfig is stored as empty text and so overwrites the connector settings that
    // the device had.
    const std::string connectorText = connectorConfig.isNull() ? "" : CompactJson(connectorConfig);
    auto transaction = BeginTransaction();
    // No changed row means that the id is new; only then is a row added.
    if (Execute("UPDATE 'Interface.Config.Devices' SET DeviceName=?,Config=?,nVia=? WHERE DeviceID=?", name, configText,
                connectorText, deviceId)
            .Changes == 0)
        Execute("INSERT INTO 'Interface.Config.Devices' (DeviceID,DeviceName,Config,nVia) VALUES (?,?,?,?)", deviceId,
                name, configText, connectorText);
    return transaction.Commit();
}

}  // namespace orvan
