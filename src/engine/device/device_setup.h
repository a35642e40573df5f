#pragma once

#include <json/forwards.h>

#include <cstdint>
#include <string>
#include <vector>

namespace orvan {

class TLog;

/// A row of the device list, in the form that a communication handler takes.
struct TDeviceSetup {
    uint32_t DeviceNumber = 0;
    std::string Name;
    /// XML: the element "Config", then "Rat" if the row has settings for the connector. Empty without a configuration.
    std::string Configuration;
};

/// Converts what `TSQLGeneric::GetDeviceConfigs` gives. Nested values and names that XML cannot carry are left out.
/// Rows that no source id could address, because their number is repeated or too high, are logged and skipped.
std::vector<TDeviceSetup> ReadDeviceSetups(const Json::Value& devices, TLog& log);

}  // namespace orvan
